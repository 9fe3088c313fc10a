/*
 * Keeps the notification-area icon in one of two forms as hosts come and go: a StatusNotifierItem
 * once the bus answers that a watcher is present, otherwise an icon docked in the XEmbed tray. Add
 * records the wish and tooltip, creates the bus item at most once, and hands over to Attach, which
 * picks the form from the watcher state. OnWatcherChanged and the tray's MANAGER announcement move
 * the icon between forms, and BusLost drops the item for good. `wanted_` gates every re-attach, so
 * after Remove no host that appears later brings the icon back.
 */
#include "platform/x11/tray_icon.h"

namespace moxvale::platform::x11 {

TrayIcon::TrayIcon(const Connection& connection, EventLoop& loop, std::function<sd_bus*()> bus,
                   dbus::StatusNotifierItem::Identity identity, std::function<void(TrayEvent)> event)
    : connection_(connection),
      loop_(loop),
      bus_(std::move(bus)),
      identity_(std::move(identity)),
      event_(std::move(event)) {}

TrayIcon::~TrayIcon() = default;

void TrayIcon::Add(const std::string& tooltip) {
  wanted_ = true;
  tooltip_ = tooltip;
  // The bus is asked only on the first Add, so after no bus or BusLost the icon stays with XEmbed.
  if (!busTried_) {
    busTried_ = true;
    if (sd_bus* bus = bus_()) {
      item_ = std::make_unique<dbus::StatusNotifierItem>(
          bus, loop_, identity_,
          dbus::StatusNotifierItem::Callbacks{event_, [this](bool present) { OnWatcherChanged(present); }});
    }
  }
  Attach();
}

void TrayIcon::Attach() {
  // Without an item the watcher state is ignored and the icon docks at once.
  if (!wanted_ || (item_ != nullptr && watcher_ == Watcher::Unknown)) {
    return;  // the bus's answer attaches the icon
  }
  if (item_ != nullptr && watcher_ == Watcher::Present) {
    xembed_.reset();
    item_->Register(tooltip_);
    return;
  }
  // Dock answers null when no tray runs; the tray's later MANAGER message retries through
  // HandleEvent.
  if (xembed_ == nullptr) {
    Dock();
  }
}

void TrayIcon::Dock() {
  xembed_ = XEmbedIcon::Dock(connection_, identity_.icon, identity_.title, event_);
  if (xembed_ != nullptr) {
    xembed_->SetTooltip(tooltip_);
  }
}

void TrayIcon::BusLost() {
  if (item_ == nullptr) {
    return;
  }
  item_.reset();
  watcher_ = Watcher::Absent;
  if (wanted_ && xembed_ == nullptr) {
    Dock();
  }
}

void TrayIcon::SetTooltip(const std::string& tooltip) {
  tooltip_ = tooltip;
  if (item_ != nullptr) {
    item_->SetTooltip(tooltip);
  }
  if (xembed_ != nullptr) {
    xembed_->SetTooltip(tooltip);
  }
}

void TrayIcon::Remove() {
  wanted_ = false;
  if (item_ != nullptr) {
    item_->Unregister();
  }
  xembed_.reset();
}

void TrayIcon::OnWatcherChanged(bool present) {
  watcher_ = present ? Watcher::Present : Watcher::Absent;
  if (!wanted_ || item_ == nullptr) {
    return;
  }
  if (present) {
    // A new watcher knows nothing of us: register again, in place of any
    // XEmbed icon.
    xembed_.reset();
    item_->Register(tooltip_);
  } else {
    item_->Unregister();
    if (xembed_ == nullptr) {
      Dock();
    }
  }
}

bool TrayIcon::HandleEvent(const XEvent& event) {
  if (xembed_ != nullptr && xembed_->HandleEvent(event)) {
    // Dropping an orphaned icon lets the next MANAGER announcement dock a fresh one.
    if (xembed_->orphaned()) {
      xembed_.reset();
    }
    return true;
  }
  // A tray that starts (or restarts) announces itself to the root window.
  if (event.type == ClientMessage && event.xclient.window == connection_.root() &&
      event.xclient.message_type == connection_.atoms().manager &&
      static_cast<Atom>(event.xclient.data.l[1]) == connection_.atoms().systemTray) {
    // While on the bus the announcement is taken but ignored; otherwise any old icon goes and
    // Attach docks anew if the icon is still wanted.
    if (!onBus()) {
      xembed_.reset();
      Attach();
    }
    return true;
  }
  return false;
}

}  // namespace moxvale::platform::x11
