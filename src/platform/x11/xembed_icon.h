#pragma once

// The tray icon in an XEmbed system tray: a small window of our own that
// asks the owner of _NET_SYSTEM_TRAY_S<screen> to dock it and draws the icon
// over whatever background the tray gives it.

#include <X11/extensions/Xrender.h>

#include <functional>

#include "platform/tray.h"
#include "platform/x11/connection.h"
#include "platform/x11/server_resources.h"

namespace moxvale::platform::x11 {

class XEmbedIcon {
 public:
  // Docks into the current tray; nothing when there is none.
  static std::unique_ptr<XEmbedIcon> Dock(const Connection& connection, const gfx::Bitmap& icon,
                                          const std::string& title, std::function<void(TrayEvent)> event);
  ~XEmbedIcon();
  XEmbedIcon(const XEmbedIcon&) = delete;
  XEmbedIcon& operator=(const XEmbedIcon&) = delete;

  // The text of the tooltip that shows while the pointer is over the icon.
  void SetTooltip(const std::string& text);
  // Handles an event of the icon window; true when it was the icon's.
  bool HandleEvent(const XEvent& event);
  ::Window window() const { return window_.get(); }
  // The tray that took the icon went away.
  bool orphaned() const { return orphaned_; }

 private:
  XEmbedIcon(const Connection& connection, ::Window tray, const gfx::Bitmap& icon, const std::string& title,
             std::function<void(TrayEvent)> event);
  void Draw();
  void ShowTooltip(Point pointer);
  void HideTooltip();

  const Connection& connection_;
  ::Window tray_;
  std::function<void(TrayEvent)> event_;
  UniqueWindow window_;
  bool argb_ = false;
  UniquePicture iconPicture_;  // none when the icon is empty
  UniquePicture windowPicture_;
  int iconWidth_ = 0;
  int iconHeight_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool orphaned_ = false;
  std::string tooltip_;
  UniqueWindow tooltipWindow_;
};

}  // namespace moxvale::platform::x11
