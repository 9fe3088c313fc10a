#pragma once

// The program's icon in the desktop's notification area, its tooltip and
// its popup menu. Presses and chosen items reach their owner windows as
// posted messages. Every operation runs on the user-interface thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/message.h"

namespace moxvale::platform {

// What a tray icon reports to its owner window, as the param of the
// owner's tray message.
enum class TrayEvent : std::uint64_t {
  Other = 0,  // moves, releases, other buttons
  LeftPress = 1,
  RightPress = 2,
};

struct MenuItem {
  std::string text;
  std::uint32_t command = 0;
  bool enabled = true;  // a disabled item is greyed and cannot be chosen
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

class Tray {
 public:
  virtual ~Tray() = default;

  // Puts the program's icon in the notification area. Its presses arrive
  // at `owner` as posted messages `callback` with a TrayEvent as param. The
  // tooltip is shown as given. Without a notification area nothing shows.
  virtual void AddTrayIcon(WindowHandle owner, MessageId callback, std::string_view tooltip) = 0;
  virtual void SetTrayTooltip(std::string_view tooltip) = 0;
  virtual void RemoveTrayIcon() = 0;
  // Opens a popup menu with its bottom right corner at `anchor` (screen
  // coordinates), so it opens above and left of it, and returns at once.
  // A chosen item arrives at `owner` as a posted MessageId::Command with the
  // item's command; dismissing the menu sends nothing. An open menu closes
  // when another one opens.
  virtual void ShowPopupMenu(WindowHandle owner, Point anchor, std::span<const MenuItem> items) = 0;
};

}  // namespace moxvale::platform
