#pragma once

// The popup menu: a small override-redirect window of our own that grabs
// the pointer and keyboard while open. A release over an enabled item
// chooses it; a press outside the menu or Escape dismisses it.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/tray.h"
#include "platform/x11/connection.h"
#include "platform/x11/server_resources.h"

namespace moxvale::platform::x11 {

class PopupMenu {
 public:
  // Opens the menu with its bottom right corner at `anchor`, kept on the
  // screen. `choose` runs with the command of the chosen item.
  PopupMenu(const Connection& connection, Point anchor, std::span<const MenuItem> items,
            std::function<void(std::uint32_t command)> choose);
  ~PopupMenu();
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;

  // Takes the pointer and keyboard; false while another client holds them
  // (a tray host that still holds the press that opened the menu).
  bool Grab();
  bool grabbed() const { return grabbed_; }
  // Handles an event of the menu; true when it was the menu's.
  bool HandleEvent(const XEvent& event);
  // False once an item was chosen or the menu dismissed.
  bool open() const { return open_; }
  ::Window window() const { return window_.get(); }
  Rect bounds() const { return bounds_; }
  // The item under a point in menu coordinates, or -1.
  int ItemAt(Point point) const;

 private:
  void Draw();
  void Finish(std::optional<std::uint32_t> command);

  const Connection& connection_;
  std::vector<MenuItem> items_;
  std::function<void(std::uint32_t)> choose_;
  Rect bounds_;
  UniqueWindow window_;
  UniqueGc gc_;
  int highlighted_ = -1;
  bool grabbed_ = false;
  bool open_ = true;
};

}  // namespace moxvale::platform::x11
