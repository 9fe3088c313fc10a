#pragma once

// A private X session for integration tests: an Xvfb server on a free
// display number (never TCP), and on demand a compositing manager and a
// D-Bus session bus, all ended with the session. Every wait is bounded.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace moxvale::platform::testing {

class ChildProcess {
 public:
  ChildProcess() = default;
  // Starts the program; `passFd` stays open in the child.
  ChildProcess(const std::vector<std::string>& argv, int passFd = -1);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Ends it with SIGKILL.
  void Kill();

 private:
  void Stop();
  pid_t pid_ = -1;
};

// The top-level window of this title; 0 when there is none.
::Window FindTopLevel(Display* display, const std::string& title);

class XSession {
 public:
  // Starts Xvfb with a screen of this size; `ok()` is false when it could
  // not start.
  explicit XSession(int width = 640, int height = 480);
  ~XSession();
  bool ok() const { return display_ != nullptr; }
  // ":N"
  const std::string& name() const { return name_; }
  // The test's own connection (for screenshots, input and test windows).
  Display* display() const { return display_; }

  // Starts xcompmgr and waits until it owns the compositing selection.
  bool StartCompositor();
  // Starts a private session bus and points DBUS_SESSION_BUS_ADDRESS at it.
  bool StartSessionBus();
  bool busRunning() const { return bus_.running(); }
  // The processes of the server, the compositor and the session bus (-1
  // when not running), to stop and continue them as a hung server would.
  pid_t serverPid() const { return server_.pid(); }
  pid_t compositorPid() const { return compositor_.pid(); }
  pid_t busPid() const { return bus_.pid(); }
  // Kills the session bus at once, as a crash would: no goodbye signals.
  void KillSessionBus() { bus_.Kill(); }
  // Kills the X server at once, as a crash would, after closing the test's
  // own connection (Xlib would end the test on it); `ok()` is false after.
  void KillServer();

  // The pixel of the screen at a point, as 0xRRGGBB.
  std::uint32_t ScreenPixel(Point point) const;
  // The screen's pixels of a rectangle as 0xRRGGBB, row by row; empty when
  // the rectangle is not on the screen.
  std::vector<std::uint32_t> ScreenPixels(Rect box) const;
  // The pixels of a viewable window of the ARGB visual as it holds them
  // (its own 32-bit picture, before any compositing), row by row.
  std::vector<std::uint32_t> WindowPixels(::Window window, Rect box) const;
  // Fake input through XTest.
  void MovePointer(Point point) const;
  void Button(unsigned button, bool press) const;
  void Click(Point point, unsigned button = 1) const;
  // Whether a client holds the pointer grabbed. A program's window move or
  // popup menu holds it until the program lets go, and input sent meanwhile
  // goes to the grabbing window, so tests wait for the grab to begin or end.
  bool PointerGrabbed() const;
  // An opaque plain window of one colour, mapped, selecting `eventMask`.
  ::Window OpaqueWindow(Rect bounds, std::uint32_t rgb, long eventMask = 0) const;
  ::Window FindWindow(const std::string& title) const { return FindTopLevel(display_, title); }
  // The open popup menu: a viewable top-level window typed as one.
  std::optional<Rect> PopupMenuBounds() const;
  // Waits until a window of the test connection gets an event of this type.
  std::optional<XEvent> WaitForEvent(::Window window, int type, std::chrono::milliseconds timeout) const;

 private:
  // The pixels of the box of `drawable`, each masked with `mask`.
  std::vector<std::uint32_t> DrawablePixels(Drawable drawable, Rect box, std::uint32_t mask) const;

  ChildProcess server_;
  ChildProcess compositor_;
  ChildProcess bus_;
  std::string name_;
  Display* display_ = nullptr;
};

// The state of the three named keyboard indicators, as XKB reports them.
struct IndicatorProbe {
  Display* display;
  // The indicator's bit in the indicator state.
  unsigned Bit(const char* name) const;
  LightSet Lights() const;
  XkbIndicatorMapRec Map(const char* name) const;
  unsigned LockedModifiers() const;
};

// Runs the desktop's loop until `done` answers true (checked every 5 ms)
// or the timeout passes; answers `done()` at the end.
bool RunUntil(Desktop& desktop, const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

}  // namespace moxvale::platform::testing
