/*
 * Docks the application's icon into an XEmbed system tray and runs it there. Dock finds the tray's
 * selection owner, and the constructor builds the icon window, marks it with _XEMBED_INFO,
 * prepares Render pictures for the icon and the window, then asks the tray to dock it. HandleEvent
 * is fed the connection's events. It marks the icon orphaned when the tray window is destroyed,
 * redraws on Expose, records the size the tray gives, shows or hides the tooltip as the pointer
 * enters or leaves, and turns button presses into TrayEvent calls. The tooltip is a separate
 * window, built from scratch every time it shows.
 */
#include "platform/x11/xembed_icon.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/x11/drawing.h"
#include "platform/x11/server_resources.h"

namespace moxvale::platform::x11 {

namespace {

// Opcode 0 is SYSTEM_TRAY_REQUEST_DOCK in the system tray protocol; the second value is the
// _XEMBED_INFO version and flags, where 1 is XEMBED_MAPPED, asking the tray to map the window
// itself.
constexpr long kSystemTrayRequestDock = 0;
constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1;
constexpr int kIconSize = 16;
constexpr double kTooltipFontSize = 12;
constexpr int kTooltipPadding = 5;
constexpr int kTooltipHeight = 22;

// The visual the tray asks icons to use (_NET_SYSTEM_TRAY_VISUAL); null for
// the default one.
Visual* TrayVisual(const Connection& connection, ::Window tray) {
  // Empty when the tray does not set the property; only the first value is used.
  const std::vector<long> id =
      connection.CardinalProperty(tray, connection.atoms().netSystemTrayVisual, XA_VISUALID);
  if (id.empty()) {
    return nullptr;
  }
  XVisualInfo wanted{};
  wanted.visualid = static_cast<VisualID>(id[0]);
  int count = 0;
  const XPtr<XVisualInfo[]> found(XGetVisualInfo(connection.display(), VisualIDMask, &wanted, &count));
  // Only a depth-32 visual carries alpha; any other visual the tray names falls back to the
  // default visual.
  if (found != nullptr && count > 0 && found[0].depth == 32) {
    return found[0].visual;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<XEmbedIcon> XEmbedIcon::Dock(const Connection& connection, const gfx::Bitmap& icon,
                                             const std::string& title, std::function<void(TrayEvent)> event) {
  // None when no client owns the tray selection, that is, no tray is running.
  const ::Window tray = connection.SelectionOwner(connection.atoms().systemTray);
  if (tray == None) {
    return nullptr;
  }
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<XEmbedIcon>(new XEmbedIcon(connection, tray, icon, title, std::move(event)));
}

XEmbedIcon::XEmbedIcon(const Connection& connection, ::Window tray, const gfx::Bitmap& icon,
                       const std::string& title, std::function<void(TrayEvent)> event)
    : connection_(connection), tray_(tray), event_(std::move(event)) {
  Display* display = connection_.display();
  const long mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask |
                    EnterWindowMask | LeaveWindowMask;
  // The icon's own size to begin with (16, or more for a display scale
  // above 1); the tray may give another, and the icon is centred in it.
  width_ = height_ = std::max(kIconSize, std::max(icon.width(), icon.height()));
  // An ARGB window where the tray takes one; otherwise the default visual
  // with the tray's own background showing through (ParentRelative), the
  // icon composited over it.
  argb_ = TrayVisual(connection_, tray) != nullptr && connection_.argbVisual() != nullptr;
  // An ARGB window needs both a 32-bit tray visual and an ARGB visual on the connection; either
  // missing gives the ParentRelative window.
  if (argb_) {
    window_ = UniqueWindow(display, connection_.CreateArgbWindow({0, 0, width_, height_}, mask, false));
  } else {
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = ParentRelative;
    attributes.event_mask = mask;
    window_ =
        UniqueWindow(display, XCreateWindow(display, connection_.root(), 0, 0, static_cast<unsigned>(width_),
                                            static_cast<unsigned>(height_), 0, CopyFromParent, InputOutput,
                                            CopyFromParent, CWBackPixmap | CWEventMask, &attributes));
  }
  connection_.SetIdentity(window_.get(), title, "moxvale2");
  // The tray maps the window itself because the mapped flag is set; the constructor never maps it.
  const std::array<long, 2> info{kXEmbedVersion, kXEmbedMapped};
  XChangeProperty(display, window_.get(), connection_.atoms().xembedInfo, connection_.atoms().xembedInfo, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(info.data()), info.size());

  // The icon as an ARGB32 picture to composite from.
  if (!icon.empty()) {
    iconWidth_ = icon.width();
    iconHeight_ = icon.height();
    const UniquePixmap pixmap(display,
                              XCreatePixmap(display, window_.get(), static_cast<unsigned>(iconWidth_),
                                            static_cast<unsigned>(iconHeight_), 32));
    // For a 32 x 32 icon at scale 2, width_ and height_ are already 32 here, and iconWidth_ is 32.
    PutBitmap(connection_, pixmap.get(), CreateGc(display, pixmap.get()).get(), icon);
    iconPicture_ = UniquePicture(
        display, XRenderCreatePicture(display, pixmap.get(),
                                      XRenderFindStandardFormat(display, PictStandardARGB32), 0, nullptr));
  }
  // The window picture's format follows the window's real visual, so both the ARGB and the
  // default-visual branch get a matching format.
  XWindowAttributes attributes;
  XGetWindowAttributes(display, window_.get(), &attributes);
  windowPicture_ = UniquePicture(
      display, XRenderCreatePicture(display, window_.get(),
                                    XRenderFindVisualFormat(display, attributes.visual), 0, nullptr));

  // Follow the tray: when it goes away the icon is orphaned.
  XSelectInput(display, tray_, StructureNotifyMask);
  // The dock request carries the time, the opcode and the icon window in data.l[0..2], addressed
  // to the tray window.
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = tray_;
  request.xclient.message_type = connection_.atoms().netSystemTrayOpcode;
  request.xclient.format = 32;
  request.xclient.data.l[0] = CurrentTime;
  request.xclient.data.l[1] = kSystemTrayRequestDock;
  request.xclient.data.l[2] = static_cast<long>(window_.get());
  XSendEvent(display, tray_, False, NoEventMask, &request);
  XFlush(display);
}

XEmbedIcon::~XEmbedIcon() {
  HideTooltip();
  // The pictures go before the window they draw on.
  iconPicture_.reset();
  windowPicture_.reset();
  window_.reset();
  XFlush(connection_.display());
}

bool XEmbedIcon::HandleEvent(const XEvent& event) {
  // Tested before the window filter, because this event arrives on the tray's window, which the
  // constructor selected StructureNotify on.
  if (event.type == DestroyNotify && event.xdestroywindow.window == tray_) {
    orphaned_ = true;
    return true;
  }
  if (event.xany.window != window_.get()) {
    return false;
  }
  switch (event.type) {
    case Expose:
      // Only the last Expose of a series draws, so a burst of exposes gives one redraw.
      if (event.xexpose.count == 0) {
        Draw();
      }
      break;
    case ConfigureNotify:
      // Only the size is stored; the Expose that follows redraws with it. A 24 x 24 slot and a 16
      // x 16 icon put the icon at offset (4, 4).
      width_ = event.xconfigure.width;
      height_ = event.xconfigure.height;
      break;
    case EnterNotify:
      ShowTooltip({event.xcrossing.x_root, event.xcrossing.y_root});
      break;
    case LeaveNotify:
      HideTooltip();
      break;
    case ButtonPress:
      HideTooltip();
      // Button1 is the left button and Button3 the right; the middle button and wheel give Other.
      event_(event.xbutton.button == Button1   ? TrayEvent::LeftPress
             : event.xbutton.button == Button3 ? TrayEvent::RightPress
                                               : TrayEvent::Other);
      break;
    case ButtonRelease:
      // Every release reports Other, whichever button it was.
      event_(TrayEvent::Other);
      break;
    default:
      break;
  }
  return true;
}

void XEmbedIcon::Draw() {
  Display* display = connection_.display();
  if (argb_) {
    // PictOpSrc with a zero colour sets every pixel transparent, so the Over composite below never
    // builds on an earlier frame.
    const XRenderColor clear{0, 0, 0, 0};
    XRenderFillRectangle(display, PictOpSrc, windowPicture_.get(), &clear, 0, 0,
                         static_cast<unsigned>(width_), static_cast<unsigned>(height_));
  } else {
    // With a ParentRelative background, clearing repaints the tray's own background under the
    // icon.
    XClearWindow(display, window_.get());
  }
  if (iconPicture_) {
    // Centred in whatever size the tray gave the icon.
    XRenderComposite(display, PictOpOver, iconPicture_.get(), None, windowPicture_.get(), 0, 0, 0, 0,
                     (width_ - iconWidth_) / 2, (height_ - iconHeight_) / 2,
                     static_cast<unsigned>(iconWidth_), static_cast<unsigned>(iconHeight_));
  }
  XFlush(display);
}

void XEmbedIcon::SetTooltip(const std::string& text) {
  tooltip_ = text;
  // The tooltip is rebuilt only while it is showing; the pointer is queried because no event
  // supplies its position here.
  if (tooltipWindow_) {
    const Point pointer = connection_.QueryPointer().position;
    ShowTooltip(pointer);
  }
}

void XEmbedIcon::ShowTooltip(Point pointer) {
  // Any previous tooltip window is destroyed first; an empty text leaves none.
  HideTooltip();
  if (tooltip_.empty()) {
    return;
  }
  Display* display = connection_.display();
  // A 1 x 1 scratch canvas serves only to measure the text with the same font that draws it.
  gfx::Bitmap scratch(1, 1);
  double textWidth = 0;
  {
    Canvas canvas(scratch);
    SelectInterfaceFont(canvas.cairo.get(), kTooltipFontSize);
    textWidth = TextWidth(canvas.cairo.get(), tooltip_);
  }
  // A text 80.3 pixels wide gives 81 + 2 * 5 = 91.
  const int width = static_cast<int>(std::ceil(textWidth)) + 2 * kTooltipPadding;
  const int screenWidth = DisplayWidth(display, connection_.screen());
  const int screenHeight = DisplayHeight(display, connection_.screen());
  // Below the pointer, or above it when the tray sits at the bottom.
  const int below = pointer.y + 20;
  // On a 1080-high screen with the pointer at y = 1070, below is 1090, and 1090 + 22 exceeds 1080,
  // so y = 1070 - 8 - 22 = 1040.
  const int y = below + kTooltipHeight <= screenHeight ? below : pointer.y - 8 - kTooltipHeight;
  // The clamp keeps the tooltip on screen horizontally; when it is wider than the screen, the
  // upper bound becomes 0 and it starts at x = 0.
  const Rect bounds{std::clamp(pointer.x - width / 2, 0, std::max(0, screenWidth - width)), std::max(0, y),
                    width, kTooltipHeight};
  tooltipWindow_ = UniqueWindow(display, connection_.CreateArgbWindow(bounds, 0, true));
  gfx::Bitmap picture(width, kTooltipHeight);
  {
    Canvas canvas(picture);
    cairo_t* cr = canvas.cairo.get();
    // Painting everything grey and then filling the inset rectangle leaves a one-pixel grey
    // border.
    SetColor(cr, 0x767676);
    cairo_paint(cr);
    SetColor(cr, 0xFFFFE1);
    cairo_rectangle(cr, 1, 1, width - 2, kTooltipHeight - 2);
    cairo_fill(cr);
    SetColor(cr, 0x1A1A1A);
    SelectInterfaceFont(cr, kTooltipFontSize);
    cairo_move_to(cr, kTooltipPadding, 15);
    cairo_show_text(cr, tooltip_.c_str());
  }
  XMapRaised(display, tooltipWindow_.get());
  const UniqueGc gc = CreateGc(display, tooltipWindow_.get());
  // Set as the background, the picture repaints itself on every expose.
  const UniquePixmap pixmap(display,
                            XCreatePixmap(display, tooltipWindow_.get(), static_cast<unsigned>(width),
                                          static_cast<unsigned>(kTooltipHeight), 32));
  PutBitmap(connection_, pixmap.get(), gc.get(), picture);
  // The server keeps the background once it is set, so the pixmap handle can be freed at the end
  // of this function; XClearWindow then paints the already mapped window.
  XSetWindowBackgroundPixmap(display, tooltipWindow_.get(), pixmap.get());
  XClearWindow(display, tooltipWindow_.get());
  XFlush(display);
}

void XEmbedIcon::HideTooltip() {
  // The flush makes the tooltip vanish at once instead of with the next request batch.
  if (tooltipWindow_) {
    tooltipWindow_.reset();
    XFlush(connection_.display());
  }
}

}  // namespace moxvale::platform::x11
