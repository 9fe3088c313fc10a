#pragma once

// What the X11 desktop shows besides its windows: the tray icon and its
// popup menu. Presses and chosen items reach their windows as posted
// messages.

#include <X11/Xlib.h>
#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "platform/event_loop.h"
#include "platform/tray.h"
#include "platform/x11/connection.h"
#include "platform/x11/popup_menu.h"
#include "platform/x11/tray_icon.h"

namespace moxvale::platform::x11 {

class DesktopTray {
 public:
  // `loop` takes the posted messages and runs the menu's grab retries;
  // `bus` answers its session-bus connection (see TrayIcon).
  DesktopTray(EventLoop& loop, const Connection& connection, std::function<sd_bus*()> bus,
              dbus::StatusNotifierItem::Identity identity);

  void AddIcon(WindowHandle owner, MessageId callback, std::string_view tooltip);
  void SetTooltip(std::string_view tooltip);
  // Also closes the menu.
  void RemoveIcon();
  // Opens the menu in place of an open one; its grab is retried while the
  // tray host still holds the press that opened it.
  void ShowMenu(WindowHandle owner, Point anchor, std::span<const MenuItem> items);
  void CloseMenu();
  // Closes the menu and takes the icon away.
  void Close();

  // Handles the menu's and the tray's events; true when the event was one
  // of theirs.
  bool HandleEvent(XEvent& event);
  // The loop's session-bus connection went away.
  void BusLost();

 private:
  EventLoop& loop_;
  const Connection& connection_;
  std::function<sd_bus*()> bus_;
  dbus::StatusNotifierItem::Identity identity_;
  std::unique_ptr<TrayIcon> tray_;
  WindowHandle owner_;
  MessageId callback_{};
  std::unique_ptr<PopupMenu> menu_;
  ThreadTimerId menuGrabTimer_ = 0;
};

}  // namespace moxvale::platform::x11
