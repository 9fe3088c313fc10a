/*
 * Starts helper processes for display tests through ChildProcess (Xvfb, xcompmgr, dbus-daemon),
 * which spawns a child and ends it when the object is destroyed. XSession starts Xvfb, learns its
 * display number through a pipe and opens the display; its other members need that open display.
 * Those members read pixels, fake pointer input with XTest, create and watch windows, and look for
 * popup menus. IndicatorProbe reads keyboard lights through Xkb. RunUntil drives a Desktop's loop
 * until a condition holds or time runs out.
 */
#include "support/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/x11/server_resources.h"

// Passed to posix_spawnp so that children inherit this process's environment, including
// DBUS_SESSION_BUS_ADDRESS once StartSessionBus has set it.
extern char** environ;

namespace moxvale::platform::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Reads one line from the pipe, waiting at most `timeout`.
std::optional<std::string> ReadLine(int fd, std::chrono::milliseconds timeout) {
  // Reads a single byte at a time, so nothing past the newline is taken from the pipe. A timeout,
  // end of file or read error returns nothing, even when part of a line has already arrived.
  std::string line;
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (poll(&p, 1, static_cast<int>(std::max<long>(left, 0))) <= 0) {
      break;
    }
    char c = 0;
    if (read(fd, &c, 1) != 1) {
      break;
    }
    if (c == '\n') {
      return line;
    }
    line.push_back(c);
  }
  return std::nullopt;
}

// The condition is checked before the deadline, so it runs at least once even with a zero timeout.
// It is then polled every 10 ms.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, int passFd) {
  std::vector<char*> args;
  // posix_spawnp takes non-const char*, so the arguments are copied into strings this constructor
  // owns, which live until the spawn has returned.
  std::vector<std::string> copy = argv;
  for (std::string& a : copy) {
    args.push_back(a.data());
  }
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr go to /dev/null. dup2 onto descriptors 1 and 2 gives the child
  // copies without close-on-exec, while the parent's own descriptor closes at exec.
  const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDERR_FILENO);
  if (passFd >= 0) {
    // dup2 onto itself clears close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, passFd, passFd);
  }
  // The program in args[0] is looked up on PATH. If the spawn fails, pid_ is -1, so Stop and Kill
  // do nothing.
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(devnull);
}

// The moved-from object is left with -1, so only one object ever stops the child.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Any child this object already runs is ended before it takes the other's.
    Stop();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  Stop();
}

void ChildProcess::Kill() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Waiting for the child reaps it, so no zombie remains. pid_ = -1 makes later calls do
    // nothing.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

void ChildProcess::Stop() {
  if (pid_ <= 0) {
    return;
  }
  kill(pid_, SIGTERM);
  // Bounded: a child that ignores SIGTERM gets SIGKILL after a second.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Xvfb writes its display number as one line to the descriptor given with -displayfd. -noreset
// keeps the server from resetting when its last client disconnects. On any failure the constructor
// returns without opening a display.
XSession::XSession(int width, int height) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return;
  }
  server_ = ChildProcess({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                          std::to_string(width) + "x" + std::to_string(height) + "x24", "-noreset"},
                         fds[1]);
  // The parent's write end is closed, so an Xvfb that exits without writing gives ReadLine end of
  // file at once instead of the full 15-second wait.
  close(fds[1]);
  const auto number = server_.running() ? ReadLine(fds[0], std::chrono::seconds(15)) : std::nullopt;
  close(fds[0]);
  if (!number) {
    return;
  }
  // A line "1" gives the display name ":1".
  name_ = ":" + *number;
  display_ = XOpenDisplay(name_.c_str());
}

XSession::~XSession() {
  if (display_ != nullptr) {
    XCloseDisplay(display_);
  }
}

// The display is closed and nulled first, so the destructor does not close it a second time.
void XSession::KillServer() {
  if (display_ != nullptr) {
    XCloseDisplay(display_);
    display_ = nullptr;
  }
  server_.Kill();
}

// Needs the open display. _NET_WM_CM_S0 is the compositing-manager selection for screen 0, so an
// owner there means xcompmgr is running; it waits at most 5 s.
bool XSession::StartCompositor() {
  compositor_ = ChildProcess({"xcompmgr", "-d", name_});
  const Atom selection = XInternAtom(display_, "_NET_WM_CM_S0", False);
  return WaitFor([&] { return XGetSelectionOwner(display_, selection) != None; }, std::chrono::seconds(5));
}

// dbus-daemon prints its address as a line to the given descriptor. setenv affects the whole
// process, so later bus connections and children spawned afterwards use this bus.
bool XSession::StartSessionBus() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return false;
  }
  bus_ = ChildProcess(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=" + std::to_string(fds[1])},
      fds[1]);
  close(fds[1]);
  const auto address = ReadLine(fds[0], std::chrono::seconds(10));
  close(fds[0]);
  if (!address) {
    return false;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  return true;
}

// Failure gives 0xFFFFFFFF, which no real pixel can equal, because every pixel is masked to 24
// bits.
std::uint32_t XSession::ScreenPixel(Point point) const {
  XImage* image =
      XGetImage(display_, DefaultRootWindow(display_), point.x, point.y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) {
    return 0xFFFFFFFF;
  }
  const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

std::vector<std::uint32_t> XSession::ScreenPixels(Rect box) const {
  // The root window's visual has no alpha: its top byte means nothing.
  return DrawablePixels(DefaultRootWindow(display_), box, 0xFFFFFF);
}

// Keeps all 32 bits, so a window whose visual has alpha keeps its top byte.
std::vector<std::uint32_t> XSession::WindowPixels(::Window window, Rect box) const {
  return DrawablePixels(window, box, 0xFFFFFFFF);
}

// Row-major: for a 2x3 box, pixel (1, 2) is at index 2*2+1 = 5. A failed capture gives an empty
// vector.
std::vector<std::uint32_t> XSession::DrawablePixels(Drawable drawable, Rect box, std::uint32_t mask) const {
  XImage* image = XGetImage(display_, drawable, box.x, box.y, static_cast<unsigned>(box.width),
                            static_cast<unsigned>(box.height), AllPlanes, ZPixmap);
  std::vector<std::uint32_t> pixels;
  if (image != nullptr) {
    pixels.reserve(static_cast<std::size_t>(box.width) * static_cast<std::size_t>(box.height));
    for (int y = 0; y < box.height; ++y) {
      for (int x = 0; x < box.width; ++x) {
        pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & mask);
      }
    }
    XDestroyImage(image);
  }
  return pixels;
}

void XSession::MovePointer(Point point) const {
  // XSync waits until the server has handled the fake event, so the next step sees its effect.
  XTestFakeMotionEvent(display_, DefaultScreen(display_), point.x, point.y, 0);
  XSync(display_, False);
}

void XSession::Button(unsigned button, bool press) const {
  XTestFakeButtonEvent(display_, button, press ? True : False, 0);
  XSync(display_, False);
}

// Moves the pointer first, so both the press and the release happen at `point`.
void XSession::Click(Point point, unsigned button) const {
  MovePointer(point);
  Button(button, true);
  Button(button, false);
}

// Any failed grab, whatever its reason, counts as grabbed.
bool XSession::PointerGrabbed() const {
  // Our own grab succeeds only when nobody else holds one; it is given back
  // at once.
  if (XGrabPointer(display_, DefaultRootWindow(display_), False, 0, GrabModeAsync, GrabModeAsync, None, None,
                   CurrentTime) != GrabSuccess) {
    return true;
  }
  XUngrabPointer(display_, CurrentTime);
  XSync(display_, False);
  return false;
}

::Window XSession::OpaqueWindow(Rect bounds, std::uint32_t rgb, long eventMask) const {
  // override_redirect keeps a window manager from reparenting or moving the window. It is mapped
  // and synced before its id is returned.
  XSetWindowAttributes attributes{};
  attributes.background_pixel = rgb;
  attributes.override_redirect = True;
  attributes.event_mask = eventMask;
  const ::Window window = XCreateWindow(
      display_, DefaultRootWindow(display_), bounds.x, bounds.y, static_cast<unsigned>(bounds.width),
      static_cast<unsigned>(bounds.height), 0, CopyFromParent, InputOutput, CopyFromParent,
      CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
  XMapWindow(display_, window);
  XSync(display_, False);
  return window;
}

// Events arrive only if the window selected them, for example through OpaqueWindow's eventMask.
// XCheckTypedWindowEvent takes the first matching event off the queue and leaves the others there.
std::optional<XEvent> XSession::WaitForEvent(::Window window, int type,
                                             std::chrono::milliseconds timeout) const {
  std::optional<XEvent> found;
  WaitFor(
      [&] {
        XEvent event;
        if (XCheckTypedWindowEvent(display_, window, type, &event)) {
          found = event;
        }
        return found.has_value();
      },
      timeout);
  return found;
}

// Looks only at direct children of the root and reads just the first atom of their window type.
// Xlib lists children bottom to top, so when several viewable popup menus are found the topmost
// one wins.
std::optional<Rect> XSession::PopupMenuBounds() const {
  Display* d = display_;
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom popup = XInternAtom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* listed = nullptr;
  unsigned count = 0;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &listed, &count);
  const x11::XPtr<::Window[]> children(listed);
  std::optional<Rect> found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    XGetWindowAttributes(d, children[i], &attributes);
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0;
    unsigned long after = 0;
    unsigned char* answer = nullptr;
    XGetWindowProperty(d, children[i], type, 0, 1, False, XA_ATOM, &actual, &format, &n, &after, &answer);
    const x11::XPtr<unsigned char> data(answer);
    if (data != nullptr && n == 1 && *reinterpret_cast<const Atom*>(data.get()) == popup &&
        attributes.map_state == IsViewable) {
      found = Rect{attributes.x, attributes.y, attributes.width, attributes.height};
    }
  }
  return found;
}

::Window FindTopLevel(Display* display, const std::string& title) {
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* listed = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  // Returns the first top-level window whose WM_NAME equals `title` exactly, or 0 when none does.
  XQueryTree(display, DefaultRootWindow(display), &root, &parent, &listed, &count);
  const x11::XPtr<::Window[]> children(listed);
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* fetched = nullptr;
    const Status status = XFetchName(display, children[i], &fetched);
    const x11::XPtr<char> name(fetched);
    if (status != 0 && name != nullptr && title == name.get()) {
      found = children[i];
    }
  }
  return found;
}

// The named indicator's index as a mask: index 1 gives 1u << 1 = 2.
unsigned IndicatorProbe::Bit(const char* name) const {
  int index = 0;
  Bool state = False;
  XkbGetNamedIndicator(display, XInternAtom(display, name, False), &index, &state, nullptr, nullptr);
  return 1u << index;
}

LightSet IndicatorProbe::Lights() const {
  unsigned state = 0;
  XkbGetIndicatorState(display, XkbUseCoreKbd, &state);
  // Each light is on when its bit is set in the core keyboard's indicator state.
  return {(state & Bit("Num Lock")) != 0, (state & Bit("Caps Lock")) != 0, (state & Bit("Scroll Lock")) != 0};
}

XkbIndicatorMapRec IndicatorProbe::Map(const char* name) const {
  XkbIndicatorMapRec map{};
  int index = 0;
  Bool state = False;
  XkbGetNamedIndicator(display, XInternAtom(display, name, False), &index, &state, &map, nullptr);
  return map;
}

unsigned IndicatorProbe::LockedModifiers() const {
  XkbStateRec state{};
  XkbGetState(display, XkbUseCoreKbd, &state);
  return state.locked_mods;
}

// A 5 ms timer checks `done` and the deadline, and quits the loop when either holds. Run blocks
// the calling thread until then. The result is `done` checked again after the loop, so running out
// of time gives false unless the condition held by the end.
bool RunUntil(Desktop& desktop, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  const ThreadTimerId timer =
      desktop.loop()->StartThreadTimer(std::chrono::milliseconds(5), [&](ThreadTimerId) {
        if (done() || Clock::now() > end) {
          desktop.loop()->Quit(0);
        }
      });
  desktop.loop()->Run();
  desktop.loop()->StopThreadTimer(timer);
  return done();
}

}  // namespace moxvale::platform::testing
