#pragma once

// What the X11 desktop shows besides its windows: the tray icon, its popup
// menu and the media controls that share the tray item's bus connection.
// Presses and chosen items reach their windows as posted messages.

#include <X11/Xlib.h>

#include <memory>
#include <span>
#include <string_view>

#include "platform/event_loop.h"
#include "platform/media_control.h"
#include "platform/tray.h"
#include "platform/x11/connection.h"
#include "platform/x11/mpris_player.h"
#include "platform/x11/popup_menu.h"
#include "platform/x11/tray_icon.h"

namespace moxvale::platform::x11 {

class DesktopTray {
 public:
  // `loop` takes the posted messages and runs the menu's grab retries.
  DesktopTray(EventLoop& loop, const Connection& connection, StatusNotifierItem::Identity identity);

  void AddIcon(WindowHandle owner, MessageId callback, std::string_view tooltip);
  void SetTooltip(std::string_view tooltip);
  // Also closes the menu.
  void RemoveIcon();
  // Opens the menu in place of an open one; its grab is retried while the
  // tray host still holds the press that opened it.
  void ShowMenu(WindowHandle owner, Point anchor, std::span<const MenuItem> items);
  void CloseMenu();
  // Closes the menu, withdraws the media controls and takes the icon away.
  void Close();

  // Handles the menu's and the tray's events; true when the event was one
  // of theirs.
  bool HandleEvent(XEvent& event);
  // The bus for the loop to poll; null when none is open.
  StatusNotifierItem* bus() const { return tray_ == nullptr ? nullptr : tray_->bus(); }
  // Handles the bus's pending work; a bus that went away takes the media
  // controls with it.
  void ProcessBus();

  void PublishMediaControl(MediaControl& control, const gfx::Bitmap& cover);
  void WithdrawMediaControl() { mpris_.reset(); }
  void MediaControlChanged();
  void MediaControlSeeked(Microseconds position);

 private:
  EventLoop& loop_;
  const Connection& connection_;
  StatusNotifierItem::Identity identity_;
  std::unique_ptr<TrayIcon> tray_;
  // On the tray item's bus connection; dropped with it.
  std::unique_ptr<MprisPlayer> mpris_;
  WindowHandle owner_;
  MessageId callback_{};
  std::unique_ptr<PopupMenu> menu_;
  ThreadTimerId menuGrabTimer_ = 0;
};

}  // namespace moxvale::platform::x11
