/*
 * Builds a menu window sized to its widest label, placed so its bottom right corner sits at the
 * anchor while staying on the screen, then maps and paints it at once. Grabbing is a separate step
 * the caller repeats until Grab() succeeds, since another client may still hold the pointer. While
 * the menu is open, HandleEvent() takes the window's events: motion moves the highlight, a release
 * over an enabled item finishes with its command, and a press outside or Escape finishes with
 * nothing. Finish() unmaps the window, drops the grabs and only then runs `choose`, and the
 * destructor drops any grab still held.
 */
#include "platform/x11/popup_menu.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/x11/drawing.h"

namespace moxvale::platform::x11 {

namespace {

constexpr int kItemHeight = 22;
constexpr int kPadding = 3;     // around the items, inside the border
constexpr int kTextInset = 18;  // text from the item's left and right edges
constexpr int kMinimumWidth = 90;
constexpr double kFontSize = 12;

constexpr std::uint32_t kBackground = 0xF2F2F2;
constexpr std::uint32_t kBorder = 0x8C8C8C;
constexpr std::uint32_t kHighlight = 0x3875D7;
constexpr std::uint32_t kText = 0x1A1A1A;
constexpr std::uint32_t kHighlightedText = 0xFFFFFF;
constexpr std::uint32_t kGreyedText = 0x9A9A9A;

// Measures every label on a 1 x 1 scratch canvas with the font Draw() selects, so the width fits
// the drawn text. A widest label of 100.2 gives ceil 101 + 36 + 6 = 143, and any label under 48
// pixels wide gives the minimum of 90.
int MenuWidth(std::span<const MenuItem> items) {
  gfx::Bitmap scratch(1, 1);
  Canvas canvas(scratch);
  SelectInterfaceFont(canvas.cairo.get(), kFontSize);
  double widest = 0;
  for (const MenuItem& item : items) {
    widest = std::max(widest, TextWidth(canvas.cairo.get(), item.text));
  }
  return std::max(kMinimumWidth, static_cast<int>(std::ceil(widest)) + 2 * kTextInset + 2 * kPadding);
}

}  // namespace

PopupMenu::PopupMenu(const Connection& connection, Point anchor, std::span<const MenuItem> items,
                     std::function<void(std::uint32_t)> choose)
    : connection_(connection), items_(items.begin(), items.end()), choose_(std::move(choose)) {
  const int width = MenuWidth(items_);
  const int height = static_cast<int>(items_.size()) * kItemHeight + 2 * kPadding;
  Display* display = connection_.display();
  // The screen size bounds the clamp below. With anchor.x 50 and width 143, x = clamp(-93, 0,
  // screenWidth - 143) = 0, and the max(0, ...) keeps the upper bound at or above the lower one
  // when the menu is wider than the screen.
  const int screenWidth = DisplayWidth(display, connection_.screen());
  const int screenHeight = DisplayHeight(display, connection_.screen());
  // Bottom right at the anchor: the menu opens above and left of it.
  bounds_ = Rect{std::clamp(anchor.x - width, 0, std::max(0, screenWidth - width)),
                 std::clamp(anchor.y - height, 0, std::max(0, screenHeight - height)), width, height};
  window_ =
      UniqueWindow(display, connection_.CreateArgbWindow(bounds_,
                                                         ExposureMask | ButtonPressMask | ButtonReleaseMask |
                                                             PointerMotionMask | KeyPressMask,
                                                         true));
  // Replaces the window's window-type property with a single 32-bit atom, the popup-menu type.
  const Atom type = connection_.atoms().netWmWindowTypePopupMenu;
  XChangeProperty(display, window_.get(), connection_.atoms().netWmWindowType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  gc_ = CreateGc(display, window_.get());
  XMapRaised(display, window_.get());
  // Draw() needs gc_, so the GC is created before the first paint.
  Draw();
}

PopupMenu::~PopupMenu() {
  Display* display = connection_.display();
  // The menu can be destroyed while still open, and then the grabs are still held.
  if (grabbed_) {
    XUngrabPointer(display, CurrentTime);
    XUngrabKeyboard(display, CurrentTime);
  }
  gc_.reset();
  window_.reset();
  // Flushes so the ungrab and the window's destruction reach the server without waiting for
  // another request.
  XFlush(display);
}

bool PopupMenu::Grab() {
  if (grabbed_) {
    return true;
  }
  Display* display = connection_.display();
  // owner_events False: every pointer event comes to the menu, in its
  // coordinates, so a press anywhere else is seen and dismisses it.
  const int pointer =
      XGrabPointer(display, window_.get(), False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                   GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  // Only the pointer grab decides success; the keyboard grab's result is not checked.
  if (pointer != GrabSuccess) {
    return false;
  }
  XGrabKeyboard(display, window_.get(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  grabbed_ = true;
  return true;
}

int PopupMenu::ItemAt(Point point) const {
  // Points in the left or right padding still hit an item. Points in the top padding miss, and
  // points in the bottom padding give index == size, which also misses. With kPadding 3, y = 47
  // gives (47 - 3) / 22 = item 2.
  if (point.x < 0 || point.x >= bounds_.width || point.y < kPadding) {
    return -1;
  }
  const int index = (point.y - kPadding) / kItemHeight;
  return index < static_cast<int>(items_.size()) ? index : -1;
}

bool PopupMenu::HandleEvent(const XEvent& event) {
  // Events of other windows, or any event after Finish(), return false so the caller can hand them
  // on.
  if (event.xany.window != window_.get() || !open_) {
    return false;
  }
  switch (event.type) {
    case Expose:
      // Only the last Expose of a series (count 0) repaints, and it repaints the whole menu once.
      if (event.xexpose.count == 0) {
        Draw();
      }
      break;
    case MotionNotify: {
      const int item = ItemAt({event.xmotion.x, event.xmotion.y});
      // Disabled items are never highlighted; moving onto one clears the highlight.
      const int highlighted = item >= 0 && items_[static_cast<std::size_t>(item)].enabled ? item : -1;
      if (highlighted != highlighted_) {
        highlighted_ = highlighted;
        Draw();
      }
      break;
    }
    case ButtonPress:
      // Compares root coordinates, because bounds_ is in screen coordinates. A press inside does
      // nothing, and only the release chooses.
      if (!bounds_.Contains({event.xbutton.x_root, event.xbutton.y_root})) {
        Finish(std::nullopt);
      }
      break;
    case ButtonRelease: {
      // A release outside is the end of the press that opened the menu.
      const int item = ItemAt({event.xbutton.x, event.xbutton.y});
      // A release over a disabled item or the padding leaves the menu open.
      if (item >= 0 && items_[static_cast<std::size_t>(item)].enabled) {
        Finish(items_[static_cast<std::size_t>(item)].command);
      }
      break;
    }
    case KeyPress: {
      // A copy, because XLookupKeysym takes a non-const event.
      XKeyEvent key = event.xkey;
      if (XLookupKeysym(&key, 0) == XK_Escape) {
        Finish(std::nullopt);
      }
      break;
    }
    default:
      break;
  }
  return true;
}

void PopupMenu::Finish(std::optional<std::uint32_t> command) {
  // Cleared first, so events that arrive during or after `choose` are ignored.
  open_ = false;
  XUnmapWindow(connection_.display(), window_.get());
  if (grabbed_) {
    XUngrabPointer(connection_.display(), CurrentTime);
    XUngrabKeyboard(connection_.display(), CurrentTime);
    grabbed_ = false;
  }
  if (command) {
    // Runs last, after the window is unmapped and the grabs are released.
    choose_(*command);
  }
}

void PopupMenu::Draw() {
  // Each draw paints a fresh bitmap. The border colour fills everything, and the background then
  // covers all but a 1-pixel edge.
  gfx::Bitmap picture(bounds_.width, bounds_.height);
  {
    Canvas canvas(picture);
    cairo_t* cr = canvas.cairo.get();
    SetColor(cr, kBorder);
    cairo_paint(cr);
    SetColor(cr, kBackground);
    cairo_rectangle(cr, 1, 1, bounds_.width - 2, bounds_.height - 2);
    cairo_fill(cr);
    SelectInterfaceFont(cr, kFontSize);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const int top = kPadding + static_cast<int>(i) * kItemHeight;
      const bool highlighted = static_cast<int>(i) == highlighted_;
      if (highlighted) {
        SetColor(cr, kHighlight);
        cairo_rectangle(cr, kPadding, top, bounds_.width - 2 * kPadding, kItemHeight);
        cairo_fill(cr);
      }
      SetColor(cr, !items_[i].enabled ? kGreyedText : highlighted ? kHighlightedText : kText);
      // Centres the text vertically in the item. With ascent 11, descent 3 and top 3, the baseline
      // is 3 + (22 + 8) / 2 = 18.
      const double baseline = top + (kItemHeight + font.ascent - font.descent) / 2.0;
      cairo_move_to(cr, kPadding + kTextInset, std::round(baseline));
      cairo_show_text(cr, items_[i].text.c_str());
    }
  }
  // The inner block ends the canvas before the bitmap is sent.
  PutBitmap(connection_, window_.get(), gc_.get(), picture);
  XFlush(connection_.display());
}

}  // namespace moxvale::platform::x11
