#pragma once

// The notification-area icon: a StatusNotifierItem when a watcher runs on
// the session bus, else an icon docked in the XEmbed system tray, else none.
// It follows the hosts: a watcher or tray that starts later gets the icon,
// one that restarts gets it again. Whether a watcher runs is asked of the
// bus without waiting; the icon goes up when the answer comes. The item is
// served on the loop's session-bus connection.

#include <functional>
#include <memory>
#include <string>

#include "platform/dbus/status_notifier_item.h"
#include "platform/event_loop.h"
#include "platform/x11/connection.h"
#include "platform/x11/xembed_icon.h"

namespace moxvale::platform::x11 {

class TrayIcon {
 public:
  // `bus` answers the loop's session-bus connection, opening it when first
  // asked; null without a session bus.
  TrayIcon(const Connection& connection, EventLoop& loop, std::function<sd_bus*()> bus,
           dbus::StatusNotifierItem::Identity identity, std::function<void(TrayEvent)> event);
  ~TrayIcon();

  void Add(const std::string& tooltip);
  void SetTooltip(const std::string& tooltip);
  void Remove();
  // Handles the XEmbed icon's events and the tray's MANAGER announcement;
  // true when the event was the tray's.
  bool HandleEvent(const XEvent& event);
  // The loop's connection went away: the item goes with it and the icon
  // moves to the XEmbed tray if there is one.
  void BusLost();
  bool onBus() const { return item_ != nullptr && item_->registered(); }
  bool docked() const { return xembed_ != nullptr; }

 private:
  void Attach();
  void Dock();
  void OnWatcherChanged(bool present);

  const Connection& connection_;
  EventLoop& loop_;
  std::function<sd_bus*()> bus_;
  dbus::StatusNotifierItem::Identity identity_;
  std::function<void(TrayEvent)> event_;
  std::unique_ptr<dbus::StatusNotifierItem> item_;
  std::unique_ptr<XEmbedIcon> xembed_;
  bool busTried_ = false;
  bool wanted_ = false;
  enum class Watcher { Unknown, Present, Absent } watcher_ = Watcher::Unknown;
  std::string tooltip_;
};

}  // namespace moxvale::platform::x11
