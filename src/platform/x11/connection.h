#pragma once

// One connection to the X server, shared by the desktop and what it hands
// out (keyboard lights), with the atoms, the 32-bit ARGB visual and the
// window manager queries every part of the X11 desktop uses.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "platform/message.h"

namespace moxvale::platform::x11 {

struct Atoms {
  Atom wmProtocols, wmDeleteWindow, motifWmHints, netWmState, netWmStateSkipTaskbar, netWmStateSkipPager,
      netWmWindowType, netWmWindowTypeUtility, netWmWindowTypeDialog, netWmWindowTypePopupMenu, netWmName,
      utf8String, netWmPid, netSupported, netSupportingWmCheck, netWmMoveResize, netActiveWindow, netWorkarea,
      netCurrentDesktop, netSystemTrayOpcode, netSystemTrayVisual, xembed, xembedInfo, manager,
      xsettingsSettings;
  // The per-screen selections.
  Atom compositingManager, systemTray, xsettings;
};

class Connection {
 public:
  // Null when the display cannot be opened (null name: $DISPLAY).
  static std::shared_ptr<Connection> Open(const char* displayName);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  int screen() const { return screen_; }
  ::Window root() const { return root_; }
  const Atoms& atoms() const { return atoms_; }
  Visual* argbVisual() const { return argbVisual_; }

  // An undecorated top-level window of the ARGB visual with a transparent
  // background, not yet mapped.
  ::Window CreateArgbWindow(Rect bounds, long eventMask, bool overrideRedirect) const;
  // Window title, class and process id.
  void SetIdentity(::Window window, const std::string& title, const std::string& instanceName) const;

  // Where the pointer is on the screen, and the button and modifier mask.
  struct PointerState {
    Point position;
    unsigned mask = 0;
  };
  PointerState QueryPointer() const;

  ::Window SelectionOwner(Atom selection) const { return XGetSelectionOwner(display_, selection); }
  // Whether a compositing manager runs on our screen.
  bool Compositing() const { return SelectionOwner(atoms_.compositingManager) != None; }
  // Whether an EWMH window manager runs and lists `hint` as supported.
  bool WindowManagerSupports(Atom hint) const;
  // 32-bit values of a property; empty when it is missing or of another
  // format.
  std::vector<long> CardinalProperty(::Window window, Atom property, Atom type) const;
  std::vector<std::uint8_t> ByteProperty(::Window window, Atom property) const;

 private:
  Connection(Display* display);
  Display* display_;
  int screen_;
  ::Window root_;
  Atoms atoms_{};
  Visual* argbVisual_ = nullptr;
  Colormap argbColormap_ = 0;
};

// Puts a picture on a window of the ARGB visual with plain XPutImage.
void PutBitmap(const Connection& connection, ::Window window, GC gc, const gfx::Bitmap& picture);

}  // namespace moxvale::platform::x11
