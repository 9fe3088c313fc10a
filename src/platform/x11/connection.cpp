/*
 * Opens the X display, interns every atom the X11 desktop uses and finds a 32-bit TrueColor visual
 * with its own colormap. It creates undecorated windows of that visual, sets their title, class,
 * process id and close protocol, reads window properties, queries the pointer and checks what the
 * window manager supports. PutBitmap uploads a picture to such a window. The display, atoms and
 * colormap are shared by every method and freed together in the destructor, which frees the
 * colormap before closing the display.
 */
#include "platform/x11/connection.h"

#include "platform/x11/lost_server.h"
#include "platform/x11/server_resources.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <mutex>

namespace moxvale::platform::x11 {

namespace {

// Xlib's default error handler ends the process on any protocol error, and
// windows can vanish under us at any time (a tray host that quits, a window
// manager that restarts). Errors are expected here and absorbed: a failed
// request simply has no effect. The handler is process-wide by Xlib's design.
int IgnoreErrors(Display*, XErrorEvent*) {
  // Xlib ignores the handler's return value.
  return 0;
}

// The _MOTIF_WM_HINTS record: flags, functions, decorations, input mode,
// status; flag 2 says the decorations field is set, and 0 asks for none.
constexpr std::array<long, 5> kNoDecorations{2, 0, 0, 0, 0};

}  // namespace

std::shared_ptr<Connection> Connection::Open(const char* displayName) {
  static std::once_flag installed;
  // call_once installs the process-wide handler a single time, however many connections are
  // opened.
  std::call_once(installed, [] { XSetErrorHandler(IgnoreErrors); });
  InstallLostServerHandler();
  Display* display = XOpenDisplay(displayName);
  if (display == nullptr) {
    return nullptr;
  }
  // The constructor is private, so std::make_shared cannot reach it and the pointer is built from
  // new.
  return std::shared_ptr<Connection>(new Connection(display));
}

Connection::Connection(Display* display)
    : display_(display), screen_(DefaultScreen(display)), root_(RootWindow(display, screen_)) {
  // The per-screen selection names end in the screen number, e.g. screen 0 gives "_NET_WM_CM_S0".
  const std::string screenSuffix = std::to_string(screen_);
  const std::string cm = "_NET_WM_CM_S" + screenSuffix;
  const std::string tray = "_NET_SYSTEM_TRAY_S" + screenSuffix;
  const std::string settings = "_XSETTINGS_S" + screenSuffix;
  // The order here must match the field order of Atoms exactly, because the interned values are
  // copied into the struct field by field.
  std::array names{"WM_PROTOCOLS",
                   "WM_DELETE_WINDOW",
                   "_MOTIF_WM_HINTS",
                   "_NET_WM_STATE",
                   "_NET_WM_STATE_SKIP_TASKBAR",
                   "_NET_WM_STATE_SKIP_PAGER",
                   "_NET_WM_WINDOW_TYPE",
                   "_NET_WM_WINDOW_TYPE_UTILITY",
                   "_NET_WM_WINDOW_TYPE_DIALOG",
                   "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                   "_NET_WM_NAME",
                   "UTF8_STRING",
                   "_NET_WM_PID",
                   "_NET_SUPPORTED",
                   "_NET_SUPPORTING_WM_CHECK",
                   "_NET_WM_MOVERESIZE",
                   "_NET_ACTIVE_WINDOW",
                   "_NET_WORKAREA",
                   "_NET_CURRENT_DESKTOP",
                   "_NET_SYSTEM_TRAY_OPCODE",
                   "_NET_SYSTEM_TRAY_VISUAL",
                   "_XEMBED",
                   "_XEMBED_INFO",
                   "MANAGER",
                   "_XSETTINGS_SETTINGS",
                   cm.c_str(),
                   tray.c_str(),
                   settings.c_str()};
  // Guards the field-by-field copy: Atoms must hold exactly one Atom per name, with no padding or
  // extra members.
  static_assert(sizeof(Atoms) == sizeof(Atom) * names.size());
  std::array<Atom, names.size()> values{};
  // only_if_exists is False, so names the server does not know yet are created rather than
  // answered as None.
  XInternAtoms(display_, const_cast<char**>(names.data()), static_cast<int>(names.size()), False,
               values.data());
  // Treats the Atoms struct as an array of Atom, which the static_assert above makes line up with
  // the values.
  std::copy(values.begin(), values.end(), reinterpret_cast<Atom*>(&atoms_));

  XVisualInfo info;
  // When no 32-bit TrueColor visual exists, argbVisual_ stays null and argbColormap_ stays 0, so
  // the destructor frees nothing.
  if (XMatchVisualInfo(display_, screen_, 32, TrueColor, &info) != 0) {
    argbVisual_ = info.visual;
    argbColormap_ = XCreateColormap(display_, root_, argbVisual_, AllocNone);
  }
}

Connection::~Connection() {
  if (argbColormap_ != 0) {
    XFreeColormap(display_, argbColormap_);
  }
  XCloseDisplay(display_);
}

::Window Connection::CreateArgbWindow(Rect bounds, long eventMask, bool overrideRedirect) const {
  // Zero-initialized so attributes left out of the mask hold no garbage.
  XSetWindowAttributes attributes{};
  attributes.colormap = argbColormap_;
  attributes.border_pixel = 0;
  // A pixel of 0 is fully transparent in the ARGB visual, so border and background show nothing
  // until a picture is presented.
  attributes.background_pixel = 0;
  attributes.event_mask = eventMask;
  attributes.override_redirect = overrideRedirect ? True : False;
  // X requires a colormap and a border pixel when a window's visual differs from its parent's,
  // which is why both are in the mask.
  const unsigned long mask = CWColormap | CWBorderPixel | CWBackPixel | CWEventMask | CWOverrideRedirect;
  // X rejects a zero width or height, so each is raised to at least 1, e.g. a 0 x 20 rect creates
  // a 1 x 20 window.
  const ::Window window = XCreateWindow(
      display_, root_, bounds.x, bounds.y, static_cast<unsigned>(std::max(bounds.width, 1)),
      static_cast<unsigned>(std::max(bounds.height, 1)), 0, 32, InputOutput, argbVisual_, mask, &attributes);
  // Format 32 property data is passed as C longs, matching kNoDecorations' element type.
  XChangeProperty(display_, window, atoms_.motifWmHints, atoms_.motifWmHints, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(kNoDecorations.data()), kNoDecorations.size());
  return window;
}

void Connection::SetIdentity(::Window window, const std::string& title,
                             const std::string& instanceName) const {
  // WM_NAME is set for older window managers; _NET_WM_NAME carries the same title as UTF-8.
  XStoreName(display_, window, title.c_str());
  XChangeProperty(display_, window, atoms_.netWmName, atoms_.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  std::string instance = instanceName;
  std::string className = instanceName;
  // The class is the instance name with its first letter uppercased, e.g. "viewer" becomes
  // instance "viewer", class "Viewer"; an empty name stays empty.
  if (!className.empty()) {
    className[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(className[0])));
  }
  // XClassHint takes non-const char pointers, so both strings are local copies.
  XClassHint classHint{instance.data(), className.data()};
  XSetClassHint(display_, window, &classHint);
  // A long, because format 32 property data is read as longs.
  const long pid = getpid();
  XChangeProperty(display_, window, atoms_.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  // With WM_DELETE_WINDOW listed, the window manager asks the window to close with a client
  // message instead of dropping the connection.
  std::array<Atom, 1> protocols{atoms_.wmDeleteWindow};
  XSetWMProtocols(display_, window, protocols.data(), protocols.size());
}

std::vector<long> Connection::CardinalProperty(::Window window, Atom property, Atom type) const {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* answer = nullptr;
  std::vector<long> values;
  // Reads at most 1024 32-bit values without deleting the property; anything beyond is left
  // unread.
  if (XGetWindowProperty(display_, window, property, 0, 1024, False, type, &actualType, &format, &count,
                         &after, &answer) != Success) {
    return values;
  }
  const XPtr<unsigned char> data(answer);
  // On a type mismatch Xlib answers the actual type with no values, so a property of another type
  // yields an empty vector.
  if (data != nullptr && actualType == type && format == 32) {
    const auto* longs = reinterpret_cast<const long*>(data.get());
    // Xlib hands format 32 data back as an array of long, even where long is 64 bits wide.
    values.assign(longs, longs + count);
  }
  return values;
}

std::vector<std::uint8_t> Connection::ByteProperty(::Window window, Atom property) const {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* answer = nullptr;
  std::vector<std::uint8_t> bytes;
  // Accepts any type and reads up to 65536 32-bit units, so at most 256 KiB.
  if (XGetWindowProperty(display_, window, property, 0, 1 << 16, False, AnyPropertyType, &actualType, &format,
                         &count, &after, &answer) != Success) {
    return bytes;
  }
  const XPtr<unsigned char> data(answer);
  // Only 8-bit data is copied; any other format yields an empty vector.
  if (data != nullptr && format == 8) {
    bytes.assign(data.get(), data.get() + count);
  }
  return bytes;
}

Connection::PointerState Connection::QueryPointer() const {
  ::Window rootReturn = 0;
  ::Window child = 0;
  Point local;
  PointerState state;
  // Queried against the root, so the position is in screen coordinates; the child window and the
  // window-local position are discarded.
  XQueryPointer(display_, root_, &rootReturn, &child, &state.position.x, &state.position.y, &local.x,
                &local.y, &state.mask);
  return state;
}

bool Connection::WindowManagerSupports(Atom hint) const {
  const std::vector<long> check = CardinalProperty(root_, atoms_.netSupportingWmCheck, XA_WINDOW);
  // A missing or zero _NET_SUPPORTING_WM_CHECK window means no EWMH window manager runs, so
  // nothing counts as supported.
  if (check.empty() || check[0] == 0) {
    return false;
  }
  const std::vector<long> supported = CardinalProperty(root_, atoms_.netSupported, XA_ATOM);
  // _NET_SUPPORTED is a list of atoms, read as longs, so the hint is compared as a long.
  return std::ranges::find(supported, static_cast<long>(hint)) != supported.end();
}

void PutBitmap(const Connection& connection, ::Window window, GC gc, const gfx::Bitmap& picture) {
  // An empty picture sends nothing and leaves the window as it was.
  if (picture.empty()) {
    return;
  }
  XImage image{};
  image.width = picture.width();
  image.height = picture.height();
  image.format = ZPixmap;
  // XImage wants non-const data; the picture's pixels are wrapped without a copy and XPutImage
  // only reads them.
  image.data = reinterpret_cast<char*>(const_cast<std::uint32_t*>(picture.pixels().data()));
  // The pixels are 32-bit words in host order, so the image declares the host's byte order.
  image.byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = LSBFirst;
  image.bitmap_pad = 32;
  image.depth = 32;
  // Rows may be padded, so the picture's stride in bytes is used rather than width times 4.
  image.bytes_per_line = picture.stride();
  image.bits_per_pixel = 32;
  // The masks place red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, with alpha in the
  // top byte.
  image.red_mask = 0xFF0000;
  image.green_mask = 0xFF00;
  image.blue_mask = 0xFF;
  // XInitImage fills the image's function pointers, which XPutImage needs.
  XInitImage(&image);
  // Sends the whole picture to the window's top-left corner.
  XPutImage(connection.display(), window, gc, &image, 0, 0, 0, 0, static_cast<unsigned>(picture.width()),
            static_cast<unsigned>(picture.height()));
}

}  // namespace moxvale::platform::x11
