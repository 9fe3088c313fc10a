/*
 * Shows a blocking error box. The text is split into lines and measured with cairo to size the
 * window, painted once into a bitmap, and the window is centred on the screen as a fixed-size
 * dialog. A loop of its own then repaints on exposure until OK is clicked, Return, keypad Enter,
 * Escape or space is pressed, the close message arrives or the window is destroyed; then the
 * window and its GC are freed.
 */
#include "platform/x11/message_box.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/x11/drawing.h"
#include "platform/x11/server_resources.h"

namespace moxvale::platform::x11 {

namespace {

constexpr double kFontSize = 13;
constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kLineHeight = 18;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kMinimumWidth = 240;

// Splits on '\n' and keeps empty lines: "a\nb" gives "a","b"; "a\n" gives "a","". The `<=` makes
// empty text one empty line.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

struct Layout {
  int width = 0;
  int height = 0;
  Rect button;
};

// The 1 x 1 scratch bitmap only gives a context for font metrics. Example: widest 150.2 gives 151
// + 48 + 32 = 231, raised to 240; three lines give 54 in height, so 16 + 54 + 16 + 26 + 16 = 128,
// and the button sits at 80, 86.
Layout Measure(const std::vector<std::string>& lines) {
  gfx::Bitmap scratch(1, 1);
  Canvas canvas(scratch);
  SelectInterfaceFont(canvas.cairo.get(), kFontSize);
  double widest = 0;
  for (const std::string& line : lines) {
    widest = std::max(widest, TextWidth(canvas.cairo.get(), line));
  }
  Layout layout;
  layout.width = std::max(kMinimumWidth, 3 * kMargin + kIconSize + static_cast<int>(std::ceil(widest)));
  const int textHeight = std::max(kIconSize, static_cast<int>(lines.size()) * kLineHeight);
  layout.height = kMargin + textHeight + kMargin + kButtonHeight + kMargin;
  layout.button = Rect{(layout.width - kButtonWidth) / 2, layout.height - kMargin - kButtonHeight,
                       kButtonWidth, kButtonHeight};
  return layout;
}

// Red disc of radius r - 1 in the 32-pixel square, crossed by two round-capped strokes reaching
// 0.42 r (about 6.7 pixels) from the centre.
void DrawErrorIcon(cairo_t* cr, double x, double y) {
  const double r = kIconSize / 2.0;
  cairo_arc(cr, x + r, y + r, r - 1, 0, 2 * M_PI);
  SetColor(cr, 0xD93025);
  cairo_fill(cr);
  SetColor(cr, 0xFFFFFF);
  cairo_set_line_width(cr, 3.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  const double d = r * 0.42;
  cairo_move_to(cr, x + r - d, y + r - d);
  cairo_line_to(cr, x + r + d, y + r + d);
  cairo_move_to(cr, x + r + d, y + r - d);
  cairo_line_to(cr, x + r - d, y + r + d);
  cairo_stroke(cr);
}

gfx::Bitmap Paint(const Layout& layout, const std::vector<std::string>& lines) {
  gfx::Bitmap picture(layout.width, layout.height);
  Canvas canvas(picture);
  cairo_t* cr = canvas.cairo.get();
  SetColor(cr, 0xF0F0F0);
  cairo_paint(cr);
  DrawErrorIcon(cr, kMargin, kMargin);
  SelectInterfaceFont(cr, kFontSize);
  SetColor(cr, 0x1A1A1A);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Baselines: the first 13 pixels below the top margin, each next one kLineHeight lower, right
    // of the icon.
    cairo_move_to(cr, 2 * kMargin + kIconSize, kMargin + 13 + static_cast<double>(i) * kLineHeight);
    cairo_show_text(cr, lines[i].c_str());
  }
  const Rect& b = layout.button;
  // The half-pixel offset puts the one-pixel border on pixel centres, so it is sharp.
  cairo_rectangle(cr, b.x + 0.5, b.y + 0.5, b.width - 1, b.height - 1);
  SetColor(cr, 0xE1E1E1);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1);
  SetColor(cr, 0x0078D7);
  cairo_stroke(cr);
  SetColor(cr, 0x1A1A1A);
  // "OK" centred across the button, its baseline 5 pixels below the button's middle.
  cairo_move_to(cr, b.x + (b.width - TextWidth(cr, "OK")) / 2, b.y + b.height / 2 + 5);
  cairo_show_text(cr, "OK");
  return picture;
}

}  // namespace

void ShowErrorMessageBox(const Connection& connection, std::string_view caption, std::string_view text,
                         const std::function<void(::Window)>& shown) {
  Display* display = connection.display();
  const std::vector<std::string> lines = Lines(text);
  const Layout layout = Measure(lines);
  const int screenWidth = DisplayWidth(display, connection.screen());
  const int screenHeight = DisplayHeight(display, connection.screen());
  const Rect bounds{(screenWidth - layout.width) / 2, (screenHeight - layout.height) / 2, layout.width,
                    layout.height};
  UniqueWindow owner(display, connection.CreateArgbWindow(bounds,
                                                          ExposureMask | ButtonPressMask | ButtonReleaseMask |
                                                              KeyPressMask | StructureNotifyMask,
                                                          false));
  const ::Window window = owner.get();
  // A dialog keeps the window manager's frame, which shows the caption.
  XDeleteProperty(display, window, connection.atoms().motifWmHints);
  // Marked as a dialog window.
  const Atom type = connection.atoms().netWmWindowTypeDialog;
  XChangeProperty(display, window, connection.atoms().netWmWindowType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  connection.SetIdentity(window, std::string(caption), "moxvale2");
  XSizeHints hints{};
  // Equal minimum and maximum keep the window at the laid-out size, which the painted picture
  // matches.
  hints.flags = PPosition | PMinSize | PMaxSize;
  hints.x = bounds.x;
  hints.y = bounds.y;
  hints.min_width = hints.max_width = layout.width;
  hints.min_height = hints.max_height = layout.height;
  XSetWMNormalHints(display, window, &hints);
  UniqueGc gc = CreateGc(display, window);
  const gfx::Bitmap picture = Paint(layout, lines);
  XMapRaised(display, window);
  // Flushed before `shown` is called, so the window has been asked for when the caller hears of
  // it.
  XFlush(display);
  if (shown) {
    shown(window);
  }

  bool done = false;
  while (!done) {
    XEvent event;
    XNextEvent(display, &event);
    // Only this window's events are handled here.
    if (event.xany.window != window) {
      continue;
    }
    switch (event.type) {
      case Expose:
        // Only the last event of a series of exposures repaints, with the whole picture.
        if (event.xexpose.count == 0) {
          PutBitmap(connection, window, gc.get(), picture);
        }
        break;
      case ButtonRelease:
        // Closes on the release of the left button inside the button's rectangle, in window
        // coordinates.
        done = event.xbutton.button == Button1 && layout.button.Contains({event.xbutton.x, event.xbutton.y});
        break;
      case KeyPress: {
        XKeyEvent key = event.xkey;
        // Index 0 takes the unshifted symbol of the key.
        const KeySym symbol = XLookupKeysym(&key, 0);
        done = symbol == XK_Return || symbol == XK_KP_Enter || symbol == XK_Escape || symbol == XK_space;
        break;
      }
      case ClientMessage:
        done = static_cast<Atom>(event.xclient.data.l[0]) == connection.atoms().wmDeleteWindow;
        break;
      case DestroyNotify:
        done = true;
        break;
      default:
        break;
    }
  }
  // GC before window, then a flush so both frees reach the server before returning.
  gc.reset();
  owner.reset();
  XFlush(display);
}

}  // namespace moxvale::platform::x11
