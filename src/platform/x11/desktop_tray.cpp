/*
 * Wires a tray icon and a popup menu to the event loop for one owner window: tray events and menu
 * commands reach the owner as posted messages. The tray icon is created on the first AddIcon and
 * reused; each ShowMenu replaces any open menu. A menu whose pointer grab is refused keeps
 * retrying on a thread timer until it succeeds or gives up. HandleEvent offers each X event to the
 * menu first, then to the tray.
 */
#include "platform/x11/desktop_tray.h"

#include <string>
#include <utility>

namespace moxvale::platform::x11 {

namespace {

// A menu whose grab is refused (the tray host still holds the press that
// opened it) tries again this often, this many times, then gives up.
constexpr Milliseconds kMenuGrabRetry{20};
// With 25 tries every 20 ms, a menu gives up after about half a second.
constexpr int kMenuGrabTries = 25;

}  // namespace

DesktopTray::DesktopTray(EventLoop& loop, const Connection& connection, std::function<sd_bus*()> bus,
                         dbus::StatusNotifierItem::Identity identity)
    : loop_(loop), connection_(connection), bus_(std::move(bus)), identity_(std::move(identity)) {}

void DesktopTray::AddIcon(WindowHandle owner, MessageId callback, std::string_view tooltip) {
  // The tray callback reads owner_ and callback_ when it runs, so a later AddIcon redirects events
  // from the existing icon too.
  owner_ = owner;
  callback_ = callback;
  if (tray_ == nullptr) {
    tray_ = std::make_unique<TrayIcon>(connection_, loop_, bus_, identity_, [this](TrayEvent event) {
      loop_.Post(owner_, Message(callback_, static_cast<std::uint64_t>(event)));
    });
  }
  tray_->Add(std::string(tooltip));
}

void DesktopTray::SetTooltip(std::string_view tooltip) {
  if (tray_ != nullptr) {
    tray_->SetTooltip(std::string(tooltip));
  }
}

void DesktopTray::RemoveIcon() {
  if (tray_ != nullptr) {
    tray_->Remove();
  }
  CloseMenu();
}

void DesktopTray::ShowMenu(WindowHandle owner, Point anchor, std::span<const MenuItem> items) {
  // Closing first stops any grab retry timer left by the previous menu before the new menu
  // replaces it.
  CloseMenu();
  menu_ = std::make_unique<PopupMenu>(connection_, anchor, items, [this, owner](std::uint32_t command) {
    loop_.Post(owner, Message(MessageId::Command, command));
  });
  if (menu_->Grab()) {
    return;
  }
  // The tries counter lives in the mutable lambda, so each retry timer counts from zero.
  menuGrabTimer_ = loop_.StartThreadTimer(kMenuGrabRetry, [this, tries = 0](ThreadTimerId id) mutable {
    if (menu_ != nullptr && menu_->Grab()) {
      loop_.StopThreadTimer(id);
      menuGrabTimer_ = 0;
    } else if (++tries >= kMenuGrabTries) {
      // CloseMenu also stops this timer, so it does not fire again.
      CloseMenu();  // a menu that cannot be dismissed must not stay up
    }
  });
}

void DesktopTray::CloseMenu() {
  if (menuGrabTimer_ != 0) {
    loop_.StopThreadTimer(menuGrabTimer_);
    menuGrabTimer_ = 0;
  }
  menu_.reset();
}

void DesktopTray::Close() {
  CloseMenu();
  tray_.reset();
}

bool DesktopTray::HandleEvent(XEvent& event) {
  // The menu sees events before the tray, so it gets them while it holds its grab.
  if (menu_ != nullptr && menu_->HandleEvent(event)) {
    // A menu that closed while handling the event is dropped here, stopping any retry timer with
    // it.
    if (!menu_->open()) {
      CloseMenu();
    }
    return true;
  }
  return tray_ != nullptr && tray_->HandleEvent(event);
}

void DesktopTray::BusLost() {
  if (tray_ != nullptr) {
    tray_->BusLost();
  }
}

}  // namespace moxvale::platform::x11
