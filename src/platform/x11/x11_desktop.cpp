#include "platform/x11/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dbus/bus_media_controls.h"
#include "platform/dbus/session_bus.h"
#include "platform/pointer_router.h"
#include "platform/posix/process_services.h"
#include "platform/post_queue.h"
#include "platform/timer_queue.h"
#include "platform/turn_end.h"
#include "platform/window_table.h"
#include "platform/x11/connection.h"
#include "platform/x11/desktop_tray.h"
#include "platform/x11/keyboard_lights.h"
#include "platform/x11/message_box.h"
#include "platform/x11/picture.h"
#include "platform/x11/pixels.h"
#include "platform/x11/server_resources.h"
#include "platform/x11/work_area.h"
#include "platform/x11/xsettings.h"
#include "system/unique_fd.h"

namespace moxvale::platform {

namespace {

using x11::Connection;

// _NET_WM_MOVERESIZE direction and source: a move, asked by an application.
constexpr long kMoveResizeMove = 8;
constexpr long kSourceApplication = 1;

constexpr long kWindowEvents =
    ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
constexpr unsigned kPointerEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

bool SameRectangles(const std::vector<XRectangle>& a, const std::vector<XRectangle>& b) {
  return std::ranges::equal(a, b, [](const XRectangle& l, const XRectangle& r) {
    return l.x == r.x && l.y == r.y && l.width == r.width && l.height == r.height;
  });
}

class X11Desktop final : public Desktop,
                         public ProcessServices,
                         public KeyboardLightsSource,
                         public EventLoop,
                         public WindowSystem,
                         public Tray {
 public:
  X11Desktop(std::shared_ptr<Connection> connection, X11DesktopOptions options);
  ~X11Desktop() override;

  ProcessServices& process() override { return *this; }
  EventLoop* loop() override { return this; }
  WindowSystem* windows() override { return this; }
  Tray* notificationArea() override { return this; }
  // The media controls ride on the session bus; none without one.
  MediaControls* mediaControls() override {
    SessionBus();
    return media_.get();
  }
  KeyboardLightsSource* keyboardLights() override { return this; }

  bool AcquireSingleInstance(std::string_view name) override;
  void ShowFatalMessage(std::string_view caption, std::string_view text) override;
  bool CreateFirstRunMarker() override { return posix::CreateMarkerDirectory(posix::FirstRunMarkerPath()); }
  void OpenAddress(std::string_view address) override { children_.Spawn("xdg-open", {address}); }
  std::unique_ptr<KeyboardLights> OpenKeyboardLights() override { return x11::OpenXkbLights(connection_); }

  Milliseconds Now() const override {
    return std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  }
  int Run() override;
  void Quit(int exitCode) override { quitCode_ = exitCode; }
  void SleepUiThread(Milliseconds duration) override;
  void AtEndOfTurn(std::function<void()> procedure) override { turnEnd_.Add(std::move(procedure)); }
  void Post(WindowHandle window, const Message& message) override;
  MessageResult Send(WindowHandle window, const Message& message) override;
  void StartTimer(WindowHandle window, TimerId id, Milliseconds period) override;
  void StopTimer(WindowHandle window, TimerId id) override { timers_.Stop(window, id); }
  ThreadTimerId StartThreadTimer(Milliseconds period, ThreadTimerProcedure procedure) override {
    return timers_.StartThreadTimer(period, std::move(procedure), Now());
  }
  void StopThreadTimer(ThreadTimerId id) override { timers_.StopThreadTimer(id); }

  WindowHandle CreateMessageWindow(WindowProcedure procedure) override;
  WindowHandle OpenWindow(const WindowOptions& options, WindowProcedure procedure) override;
  void Destroy(WindowHandle window) override;
  bool Exists(WindowHandle window) const override { return windows_.Contains(window); }
  bool IsShown(WindowHandle window) const override;
  void Show(WindowHandle window) override;
  void Hide(WindowHandle window) override;
  void BringToFront(WindowHandle window) override;
  void Move(WindowHandle window, Point topLeft) override;
  Rect Bounds(WindowHandle window) const override;
  std::shared_ptr<gfx::Bitmap> NewPicture(int width, int height, int scale) override;
  void Present(WindowHandle window, const gfx::Bitmap& picture, std::uint8_t constantAlpha,
               std::span<const Rect> damage) override;
  using WindowSystem::Present;

  Point PointerPosition() const override;
  Cursor ChangeCursor(WindowHandle window, Cursor cursor) override;
  void CapturePointer(WindowHandle window) override;
  void ReleasePointer() override;
  void DetectDrag(WindowHandle window, Point pressPoint, DragProcedure answer) override;

  Rect WorkArea() const override { return x11::PrimaryWorkArea(*connection_); }

  void AddTrayIcon(WindowHandle owner, MessageId callback, std::string_view tooltip) override {
    tray_.AddIcon(owner, callback, tooltip);
  }
  void SetTrayTooltip(std::string_view tooltip) override { tray_.SetTooltip(tooltip); }
  void RemoveTrayIcon() override { tray_.RemoveIcon(); }
  void ShowPopupMenu(WindowHandle owner, Point anchor, std::span<const MenuItem> items) override;

 private:
  struct WindowEntry {
    x11::UniqueWindow xid;  // none for a message window
    Rect bounds;
    bool shown = false;
    Cursor cursor = Cursor::Arrow;
    x11::UniqueGc gc;
    // What the window shows at full strength: a bitmap over the desktop's
    // picture last presented (the same pixels, no copy), or the desktop's
    // copy of a picture it did not make (`copied`).
    gfx::Bitmap picture;
    bool copied = false;
    // The picture scaled by the constant alpha; only while that is below
    // 255 (a fade).
    gfx::Bitmap faded;
    std::uint8_t alpha = 255;
    x11::VisibleMask visible;       // the pixels of `picture` with alpha above 0
    std::vector<XRectangle> shape;  // the same, as applied to the window
    bool shaped = false;            // whether `shape` was ever applied
    // The screen does not show the picture as it is (never put yet, or
    // presents came while hidden): the next put sends all of it.
    bool wholeDue = true;
  };
  WindowEntry* Find(WindowHandle window) { return windows_.Find(window); }
  const WindowEntry* Find(WindowHandle window) const { return windows_.Find(window); }
  WindowHandle HandleOf(::Window xid) const;
  WindowHandle AddWindow(WindowEntry entry, WindowProcedure procedure);
  // Announces the change with ShowChanged, then records it; the window's
  // entry, or null when its procedure destroyed it meanwhile.
  WindowEntry* ChangeVisibility(WindowHandle window, bool shown);

  // One turn of the loop: X events, posted messages, due timers, the bus,
  // then a wait for the next of them.
  void Iterate();
  // The session bus, opened when first asked for; null without one or
  // once it went away.
  sd_bus* SessionBus();
  // Handles the bus's pending work. A bus that went away is dropped (its
  // descriptor would wake the loop forever), and the tray and the media
  // controls are told.
  void ProcessBus();
  // Flushes, then waits for input, a post, a timer or the bus. It ends
  // having read everything Xlib holds into the event queue, so after a wait
  // in which the X connection stayed quiet there is nothing to read.
  void WaitForWork();
  // Handles the X events, reading the connection only when it may hold some.
  void DispatchXEvents();
  void DeliverPosted();
  void FireTimers();
  void Dispatch(XEvent& event);
  void DispatchWindowEvent(WindowHandle window, XEvent& event);

  void StartCaptionMove(WindowHandle window, Point screen, Time time);
  int DragThreshold() const;

  // A picture of the desktop's own memory, transparent.
  gfx::Bitmap MakePicture(int width, int height, int scale) const;
  // The desktop's memory under `bitmap` when it is a picture of ours.
  x11::Picture* OwnPicture(const gfx::Bitmap& bitmap) const;
  // Makes the entry show `picture`: the same pixels when it is ours, else
  // the damaged `areas` copied into the entry's own copy.
  void TakePicture(WindowEntry& entry, const gfx::Bitmap& picture, std::span<const Rect> areas);
  // Sends the areas of what the window shows (faded while a fade runs),
  // then waits for the server when it reads shared memory, so nothing
  // draws into the pixels before they are on the screen.
  void Put(WindowEntry& entry, std::span<const Rect> areas);
  void ApplyShape(const WindowEntry& entry);
  void OnCompositingChanged();
  void UpdateBounds(WindowEntry& entry, const XConfigureEvent& event);
  void SendRootMessage(::Window window, Atom type, std::array<long, 5> data) const;

  std::shared_ptr<Connection> connection_;
  Display* display_;
  X11DesktopOptions options_;
  std::shared_ptr<PresentStatistics> statistics_;
  bool sharedMemory_ = false;
  int fixesEventBase_ = -1;
  bool compositing_ = false;
  // False after a wait that ended without the X connection being readable.
  bool xInputPossible_ = true;
  x11::UniqueCursor handCursor_;
  system::UniqueFd wakeFd_{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};  // Post wakes the loop through it

  PostQueue posted_;
  TimerQueue timers_;
  TurnEnd turnEnd_;
  std::optional<int> quitCode_;

  WindowTable<WindowEntry> windows_;
  std::unordered_map<::Window, WindowHandle> handles_;
  PointerRouter pointerRouter_{*this, *this};

  // The loop's one session-bus connection, which the tray item and the
  // media controls borrow; declared before them so that it outlives them.
  std::unique_ptr<dbus::SessionBus> bus_;
  bool busTried_ = false;
  std::unique_ptr<dbus::BusMediaControls> media_;
  x11::DesktopTray tray_;

  std::optional<posix::InstanceLock> instanceLock_;
  posix::ChildReaper children_;
};

X11Desktop::X11Desktop(std::shared_ptr<Connection> connection, X11DesktopOptions options)
    : connection_(std::move(connection)),
      display_(connection_->display()),
      options_(std::move(options)),
      tray_(*this, *connection_, [this] { return SessionBus(); },
            {options_.applicationId, options_.applicationTitle, options_.trayIcon}) {
  sharedMemory_ = options_.useSharedMemory && XShmQueryExtension(display_);
  statistics_ = options_.statistics != nullptr ? options_.statistics : std::make_shared<PresentStatistics>();
  int fixesError = 0;
  if (XFixesQueryExtension(display_, &fixesEventBase_, &fixesError)) {
    // Told when a compositing manager starts or ends, to switch the
    // bounding shapes that stand in for one.
    XFixesSelectSelectionInput(display_, connection_->root(), connection_->atoms().compositingManager,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  } else {
    fixesEventBase_ = -1;
  }
  compositing_ = connection_->Compositing();
  // Tray managers announce themselves with a MANAGER message to the root.
  XSelectInput(display_, connection_->root(), StructureNotifyMask);

  if (!options_.handCursor.empty()) {
    XcursorImage* image = XcursorImageCreate(options_.handCursor.width(), options_.handCursor.height());
    image->xhot = static_cast<XcursorDim>(options_.handHotSpot.x);
    image->yhot = static_cast<XcursorDim>(options_.handHotSpot.y);
    // Both are premultiplied ARGB words.
    std::ranges::copy(options_.handCursor.pixels(), image->pixels);
    handCursor_ = x11::UniqueCursor(display_, XcursorImageLoadCursor(display_, image));
    XcursorImageDestroy(image);
  }
  if (!handCursor_) {
    handCursor_ = x11::UniqueCursor(display_, XCreateFontCursor(display_, XC_hand2));
  }
}

X11Desktop::~X11Desktop() {
  tray_.Close();
  while (!windows_.empty()) {
    Destroy(windows_.First());
  }
  // The media controls outlive the windows, whose procedures may still
  // reach them; what the bus objects left queued goes out within its bound.
  media_.reset();
  bus_.reset();
  handCursor_.reset();
  XFlush(display_);
}

// ---- the session bus ----

sd_bus* X11Desktop::SessionBus() {
  if (!busTried_) {
    busTried_ = true;
    bus_ = dbus::SessionBus::Open();
    if (bus_ != nullptr) {
      media_ = std::make_unique<dbus::BusMediaControls>(bus_->connection());
    }
  }
  return bus_ == nullptr ? nullptr : bus_->connection();
}

void X11Desktop::ProcessBus() {
  if (bus_ == nullptr || bus_->Process()) {
    return;
  }
  tray_.BusLost();
  media_->BusLost();
  bus_.reset();
}

// ---- process ----

bool X11Desktop::AcquireSingleInstance(std::string_view name) {
  instanceLock_ = posix::InstanceLock::Acquire(name);
  return instanceLock_.has_value();
}

void X11Desktop::ShowFatalMessage(std::string_view caption, std::string_view text) {
  posix::WriteFatalMessage(caption, text);
  // A connection of its own: the box's modal loop must not eat the events
  // of our other windows.
  const auto boxConnection =
      Connection::Open(options_.displayName.empty() ? nullptr : options_.displayName.c_str());
  if (boxConnection != nullptr && boxConnection->argbVisual() != nullptr) {
    x11::ShowErrorMessageBox(*boxConnection, caption, text);
  }
}

// ---- the loop ----

int X11Desktop::Run() {
  while (!quitCode_) {
    Iterate();
  }
  return *std::exchange(quitCode_, std::nullopt);
}

void X11Desktop::Iterate() {
  {
    // What the windows present in this turn goes out as it ends.
    const TurnEnd::Turn turn(turnEnd_);
    DispatchXEvents();
    if (!quitCode_) {
      DeliverPosted();
    }
    if (!quitCode_) {
      FireTimers();
    }
    if (!quitCode_) {
      ProcessBus();
    }
    if (children_.running() > 0) {
      children_.Reap();
    }
  }
  if (!quitCode_) {
    WaitForWork();
  }
}

void X11Desktop::WaitForWork() {
  // The flush also moves what the connection has read (while writing, or
  // waiting for a reply) into the event queue.
  XFlush(display_);
  xInputPossible_ = true;
  if (XEventsQueued(display_, QueuedAlready) > 0) {
    return;
  }
  if (posted_.size() > 0) {
    return;
  }
  std::vector<pollfd> fds{{ConnectionNumber(display_), POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}};
  std::optional<Milliseconds> wait;
  if (const auto deadline = timers_.NextDeadline()) {
    wait = std::max(Milliseconds{0}, *deadline - Now());
  }
  if (bus_ != nullptr) {
    fds.push_back(bus_->PollEntry());
    if (const auto busWait = bus_->TimeLeft()) {
      wait = wait ? std::min(*wait, *busWait) : *busWait;
    }
  }
  for (const int pidfd : children_.PollFds()) {
    fds.push_back({pidfd, POLLIN, 0});
  }
  poll(fds.data(), fds.size(), wait ? static_cast<int>(wait->count()) : -1);
  xInputPossible_ = fds[0].revents != 0;
  if ((fds[1].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto ignored = read(wakeFd_.get(), &count, sizeof count);
  }
}

void X11Desktop::DispatchXEvents() {
  // A turn woken by a timer or a post finds the connection as the wait
  // left it, with nothing to read: reading it anyway would cost system
  // calls on every tick.
  if (!std::exchange(xInputPossible_, false) && XEventsQueued(display_, QueuedAlready) == 0) {
    return;
  }
  while (!quitCode_ && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    Dispatch(event);
  }
}

void X11Desktop::DeliverPosted() {
  // Only what was posted before this turn: a window that keeps posting to
  // itself must not starve input and timers.
  for (std::size_t count = posted_.size(); count > 0 && !quitCode_; --count) {
    const std::optional<PostQueue::Posted> next = posted_.Pop();
    if (!next) {
      return;
    }
    Send(next->window, next->message);
  }
}

void X11Desktop::FireTimers() {
  while (!quitCode_) {
    const auto due = timers_.TakeDue(Now());
    if (!due) {
      return;
    }
    due->Fire(*this);
  }
}

void X11Desktop::SleepUiThread(Milliseconds duration) {
  XFlush(display_);
  std::this_thread::sleep_for(duration);
}

void X11Desktop::Post(WindowHandle window, const Message& message) {
  posted_.Push(window, message);
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto ignored = write(wakeFd_.get(), &one, sizeof one);
}

MessageResult X11Desktop::Send(WindowHandle window, const Message& message) {
  return windows_.Send(window, message);
}

void X11Desktop::StartTimer(WindowHandle window, TimerId id, Milliseconds period) {
  if (Exists(window)) {
    timers_.Start(window, id, period, Now());
  }
}

// ---- windows ----

WindowHandle X11Desktop::HandleOf(::Window xid) const {
  const auto it = handles_.find(xid);
  return it == handles_.end() ? WindowHandle{} : it->second;
}

WindowHandle X11Desktop::AddWindow(WindowEntry entry, WindowProcedure procedure) {
  const ::Window xid = entry.xid.get();
  const WindowHandle handle = windows_.Add(std::move(entry), std::move(procedure));
  if (xid != 0) {
    handles_[xid] = handle;
  }
  return handle;
}

WindowHandle X11Desktop::CreateMessageWindow(WindowProcedure procedure) {
  return AddWindow(WindowEntry{}, std::move(procedure));
}

WindowHandle X11Desktop::OpenWindow(const WindowOptions& options, WindowProcedure procedure) {
  const x11::Atoms& atoms = connection_->atoms();
  WindowEntry entry;
  entry.bounds = options.bounds;
  entry.xid =
      x11::UniqueWindow(display_, connection_->CreateArgbWindow(options.bounds, kWindowEvents, false));
  connection_->SetIdentity(entry.xid.get(), options.title, options_.applicationId);
  // A tool window: off the taskbar and the pager.
  const Atom type = atoms.netWmWindowTypeUtility;
  XChangeProperty(display_, entry.xid.get(), atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  const std::array<Atom, 2> states{atoms.netWmStateSkipTaskbar, atoms.netWmStateSkipPager};
  XChangeProperty(display_, entry.xid.get(), atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states.data()), states.size());
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(display_, entry.xid.get(), &hints);
  entry.gc = x11::CreateGc(display_, entry.xid.get());
  return AddWindow(std::move(entry), std::move(procedure));
}

void X11Desktop::Destroy(WindowHandle window) {
  windows_.Destroy(window, [&](WindowEntry& doomed) {
    timers_.StopAll(window);
    // Its capture or own move held a grab; nothing of ours needs it now.
    if (pointerRouter_.Forget(window) && !pointerRouter_.capture()) {
      XUngrabPointer(display_, CurrentTime);
      XFlush(display_);
    }
    if (doomed.xid) {
      handles_.erase(doomed.xid.get());
      // What draws on the window goes before it.
      doomed.picture = {};
      doomed.faded = {};
      doomed.gc.reset();
      doomed.xid.reset();
      XFlush(display_);
    }
  });
}

bool X11Desktop::IsShown(WindowHandle window) const {
  const WindowEntry* entry = Find(window);
  return entry != nullptr && entry->shown;
}

X11Desktop::WindowEntry* X11Desktop::ChangeVisibility(WindowHandle window, bool shown) {
  Send(window, Message(MessageId::ShowChanged, shown ? 1 : 0));
  WindowEntry* after = Find(window);
  if (after != nullptr) {
    after->shown = shown;
  }
  return after;
}

void X11Desktop::Show(WindowHandle window) {
  const WindowEntry* entry = Find(window);
  if (entry == nullptr || !entry->xid || entry->shown) {
    return;
  }
  WindowEntry* after = ChangeVisibility(window, true);
  if (after == nullptr) {
    return;
  }
  // Where we put it, not where the window manager would place it.
  XSizeHints hints{};
  hints.flags = USPosition | PPosition;
  hints.x = after->bounds.x;
  hints.y = after->bounds.y;
  XSetWMNormalHints(display_, after->xid.get(), &hints);
  XMoveWindow(display_, after->xid.get(), after->bounds.x, after->bounds.y);
  XMapRaised(display_, after->xid.get());
  XFlush(display_);
}

void X11Desktop::Hide(WindowHandle window) {
  const WindowEntry* entry = Find(window);
  if (entry == nullptr || !entry->shown) {
    return;
  }
  WindowEntry* after = ChangeVisibility(window, false);
  if (after == nullptr) {
    return;
  }
  XWithdrawWindow(display_, after->xid.get(), connection_->screen());
  XFlush(display_);
  // X ends a grab whose window is no longer viewable.
  pointerRouter_.TakeCaptureAwayFrom(window);
}

void X11Desktop::SendRootMessage(::Window window, Atom type, std::array<long, 5> data) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  std::ranges::copy(data, event.xclient.data.l);
  XSendEvent(display_, connection_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void X11Desktop::BringToFront(WindowHandle window) {
  const WindowEntry* entry = Find(window);
  if (entry == nullptr || !entry->xid) {
    return;
  }
  XRaiseWindow(display_, entry->xid.get());
  if (connection_->WindowManagerSupports(connection_->atoms().netActiveWindow)) {
    SendRootMessage(entry->xid.get(), connection_->atoms().netActiveWindow,
                    {kSourceApplication, CurrentTime, 0, 0, 0});
  } else if (entry->shown) {
    XSetInputFocus(display_, entry->xid.get(), RevertToParent, CurrentTime);
  }
  XFlush(display_);
}

void X11Desktop::Move(WindowHandle window, Point topLeft) {
  WindowEntry* entry = Find(window);
  if (entry == nullptr) {
    return;
  }
  entry->bounds.x = topLeft.x;
  entry->bounds.y = topLeft.y;
  if (entry->xid) {
    XMoveWindow(display_, entry->xid.get(), topLeft.x, topLeft.y);
    XFlush(display_);
  }
}

Rect X11Desktop::Bounds(WindowHandle window) const {
  const WindowEntry* entry = Find(window);
  return entry == nullptr ? Rect{} : entry->bounds;
}

void X11Desktop::UpdateBounds(WindowEntry& entry, const XConfigureEvent& event) {
  // A window manager's synthetic event gives root coordinates; a real one
  // is relative to the parent, which may be the manager's frame.
  Point topLeft{event.x, event.y};
  if (event.send_event == False) {
    ::Window child = 0;
    XTranslateCoordinates(display_, entry.xid.get(), connection_->root(), 0, 0, &topLeft.x, &topLeft.y,
                          &child);
  }
  entry.bounds.x = topLeft.x;
  entry.bounds.y = topLeft.y;
}

std::shared_ptr<gfx::Bitmap> X11Desktop::NewPicture(int width, int height, int scale) {
  return std::make_shared<gfx::Bitmap>(MakePicture(width, height, scale));
}

gfx::Bitmap X11Desktop::MakePicture(int width, int height, int scale) const {
  if (width <= 0 || height <= 0) {
    return gfx::Bitmap();
  }
  return gfx::Bitmap(width, height, scale,
                     std::make_shared<x11::Picture>(connection_, width, height, sharedMemory_));
}

x11::Picture* X11Desktop::OwnPicture(const gfx::Bitmap& bitmap) const {
  auto* picture = dynamic_cast<x11::Picture*>(bitmap.memory().get());
  if (picture == nullptr || picture->display() != display_ || picture->width() != bitmap.width() ||
      picture->height() != bitmap.height()) {
    return nullptr;
  }
  return picture;
}

void X11Desktop::TakePicture(WindowEntry& entry, const gfx::Bitmap& picture, std::span<const Rect> areas) {
  if (OwnPicture(picture) != nullptr) {
    if (entry.copied || entry.picture.memory() != picture.memory()) {
      entry.picture = gfx::Bitmap(picture.width(), picture.height(), picture.scale(), picture.memory());
      entry.copied = false;
    }
    return;
  }
  // A picture the desktop did not make: kept as a copy in its own memory,
  // which the window is repainted from.
  if (!entry.copied || entry.picture.width() != picture.width() ||
      entry.picture.height() != picture.height()) {
    entry.picture = MakePicture(picture.width(), picture.height(), picture.scale());
    entry.copied = true;
    areas = {};
    x11::CopyArea(picture, entry.picture, {0, 0, picture.width(), picture.height()});
  }
  for (const Rect& area : areas) {
    x11::CopyArea(picture, entry.picture, area);
  }
}

void X11Desktop::Present(WindowHandle window, const gfx::Bitmap& picture, std::uint8_t constantAlpha,
                         std::span<const Rect> damage) {
  WindowEntry* entry = Find(window);
  if (entry == nullptr || !entry->xid || picture.empty()) {
    return;
  }
  PresentStatistics& stats = *statistics_;
  ++stats.presents;
  const Rect whole{0, 0, picture.width(), picture.height()};
  const bool economy = options_.presentEconomy;
  const bool resized =
      entry->picture.width() != picture.width() || entry->picture.height() != picture.height();
  if (resized) {
    entry->bounds.width = picture.width();
    entry->bounds.height = picture.height();
    entry->wholeDue = true;
    entry->shaped = false;
    entry->visible.Reset(picture.width(), picture.height());
    XResizeWindow(display_, entry->xid.get(), static_cast<unsigned>(picture.width()),
                  static_cast<unsigned>(picture.height()));
  }
  // The boxes that may have changed, inside the picture.
  std::vector<Rect> changed;
  if (resized || !economy) {
    changed.push_back(whole);
  } else {
    for (const Rect& box : damage) {
      if (const Rect area = gfx::Intersection(box, whole); !area.Empty()) {
        changed.push_back(area);
      }
    }
  }
  TakePicture(*entry, picture, changed);

  // The shape follows the picture's own alpha, not the faded one, so a fade
  // does not reshape the window on every step.
  bool reshape = !entry->shaped;
  for (const Rect& area : changed) {
    reshape = entry->visible.Update(picture, area) || reshape;
  }
  if (reshape) {
    std::vector<XRectangle> shape = x11::OpaqueRectangles(picture);
    if (!entry->shaped || !SameRectangles(shape, entry->shape)) {
      entry->shape = std::move(shape);
      entry->shaped = true;
      ApplyShape(*entry);
    }
  }

  // A fade scales every pixel, and the step after one changes them all.
  const bool allPixels = !economy || constantAlpha != 255 || entry->alpha != 255;
  entry->alpha = constantAlpha;
  if (constantAlpha != 255) {
    if (entry->faded.width() != picture.width() || entry->faded.height() != picture.height()) {
      entry->faded = MakePicture(picture.width(), picture.height(), picture.scale());
    }
    x11::ScaleByConstantAlpha(entry->picture.pixels(), entry->faded.pixels(), constantAlpha);
  } else {
    entry->faded = {};
  }
  if (economy && !entry->shown) {
    // Nothing goes out; showing the window puts all of it.
    entry->wholeDue = true;
    ++stats.hidden;
    return;
  }
  if (entry->wholeDue || allPixels) {
    changed.assign(1, whole);
    entry->wholeDue = false;
  }
  Put(*entry, changed);
  for (const Rect& area : changed) {
    ++stats.puts;
    stats.pixelsPut += static_cast<std::uint64_t>(area.width) * static_cast<std::uint64_t>(area.height);
  }
}

void X11Desktop::Put(WindowEntry& entry, std::span<const Rect> areas) {
  gfx::Bitmap& shown = entry.alpha != 255 && !entry.faded.empty() ? entry.faded : entry.picture;
  if (shown.empty()) {
    return;
  }
  // Every picture the window shows is of the desktop's own memory.
  auto& memory = static_cast<x11::Picture&>(*shown.memory());
  bool shared = false;
  for (const Rect& area : areas) {
    shared = memory.Put(entry.xid.get(), entry.gc.get(), area) || shared;
  }
  if (shared) {
    // The server reads the pixels when it handles the put; until then the
    // window's next drawing would show through. One round trip makes sure
    // it has finished; this is the last request of the present, so it
    // also stands for the loop's flush.
    XSync(display_, False);
  }
  // Otherwise no flush here: the loop flushes before it waits, which
  // follows the turn's presents at once, and one flush costs a read of the
  // connection as well as the write.
}

void X11Desktop::ApplyShape(const WindowEntry& entry) {
  auto* rectangles = const_cast<XRectangle*>(entry.shape.data());
  const int count = static_cast<int>(entry.shape.size());
  // Input: only pixels with alpha above 0 take the pointer.
  XShapeCombineRectangles(display_, entry.xid.get(), ShapeInput, 0, 0, rectangles, count, ShapeSet, YXBanded);
  if (compositing_) {
    XShapeCombineMask(display_, entry.xid.get(), ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    // Without a compositing manager nothing blends the transparent pixels
    // with what is below; they are cut away instead of shown black.
    XShapeCombineRectangles(display_, entry.xid.get(), ShapeBounding, 0, 0, rectangles, count, ShapeSet,
                            YXBanded);
  }
}

void X11Desktop::OnCompositingChanged() {
  const bool compositing = connection_->Compositing();
  if (compositing == compositing_) {
    return;
  }
  compositing_ = compositing;
  windows_.ForEach([&](WindowHandle, WindowEntry& entry) {
    if (entry.xid && entry.shaped) {
      ApplyShape(entry);
      const Rect whole{0, 0, entry.picture.width(), entry.picture.height()};
      Put(entry, std::span<const Rect>(&whole, 1));
    }
  });
  XFlush(display_);
}

// ---- events ----

void X11Desktop::Dispatch(XEvent& event) {
  if (tray_.HandleEvent(event)) {
    return;
  }
  if (fixesEventBase_ >= 0 && event.type == fixesEventBase_ + XFixesSelectionNotify) {
    OnCompositingChanged();
    return;
  }
  if (const WindowHandle window = HandleOf(event.xany.window)) {
    DispatchWindowEvent(window, event);
  }
}

void X11Desktop::DispatchWindowEvent(WindowHandle window, XEvent& event) {
  WindowEntry* entry = Find(window);
  switch (event.type) {
    case MotionNotify:
      // Only the latest position matters.
      while (XCheckTypedWindowEvent(display_, entry->xid.get(), MotionNotify, &event)) {
      }
      pointerRouter_.Moved(window, {event.xmotion.x_root, event.xmotion.y_root});
      break;
    case ButtonPress:
      if (const Point screen{event.xbutton.x_root, event.xbutton.y_root};
          event.xbutton.button == Button1 &&
          pointerRouter_.Pressed(window, screen) == PointerRouter::Press::OnCaption) {
        StartCaptionMove(window, screen, event.xbutton.time);
      }
      break;
    case ButtonRelease:
      // The end of our own move releases its grab, unless a capture holds it.
      if (event.xbutton.button == Button1 &&
          pointerRouter_.Released(window, {event.xbutton.x_root, event.xbutton.y_root}) &&
          !pointerRouter_.capture()) {
        XUngrabPointer(display_, CurrentTime);
      }
      break;
    case Expose:
      if (event.xexpose.count == 0 && !entry->picture.empty()) {
        const Rect whole{0, 0, entry->picture.width(), entry->picture.height()};
        Put(*entry, std::span<const Rect>(&whole, 1));
        entry->wholeDue = false;
      }
      break;
    case ConfigureNotify:
      UpdateBounds(*entry, event.xconfigure);
      break;
    case UnmapNotify:
      // The server ends a grab whose window stops being viewable.
      pointerRouter_.TakeCaptureAwayFrom(window);
      break;
    case ClientMessage:
      if (event.xclient.message_type == connection_->atoms().wmProtocols &&
          static_cast<Atom>(event.xclient.data.l[0]) == connection_->atoms().wmDeleteWindow) {
        Send(window, Message(MessageId::Close));
      }
      break;
    default:
      break;
  }
}

void X11Desktop::StartCaptionMove(WindowHandle window, Point screen, Time time) {
  const WindowEntry* entry = Find(window);
  if (entry == nullptr) {
    return;
  }
  if (connection_->WindowManagerSupports(connection_->atoms().netWmMoveResize)) {
    // The window manager moves it; it needs the pointer our press grabbed.
    XUngrabPointer(display_, time);
    SendRootMessage(entry->xid.get(), connection_->atoms().netWmMoveResize,
                    {screen.x, screen.y, kMoveResizeMove, Button1, kSourceApplication});
    XFlush(display_);
    return;
  }
  pointerRouter_.MoveWithPointer(window, screen);
  XGrabPointer(display_, entry->xid.get(), False, kPointerEvents, GrabModeAsync, GrabModeAsync, None, None,
               time);
}

// ---- pointer ----

Point X11Desktop::PointerPosition() const {
  return connection_->QueryPointer().position;
}

Cursor X11Desktop::ChangeCursor(WindowHandle window, Cursor cursor) {
  WindowEntry* entry = Find(window);
  if (entry == nullptr) {
    return Cursor::Arrow;
  }
  if (entry->xid && cursor != entry->cursor) {
    if (cursor == Cursor::Hand) {
      XDefineCursor(display_, entry->xid.get(), handCursor_.get());
    } else {
      XUndefineCursor(display_, entry->xid.get());
    }
    XFlush(display_);
  }
  return std::exchange(entry->cursor, cursor);
}

void X11Desktop::CapturePointer(WindowHandle window) {
  const WindowEntry* entry = Find(window);
  if (entry == nullptr || !entry->xid) {
    return;
  }
  // A grab of ours on another window replaces the one that holder had.
  pointerRouter_.Capture(window);
  XGrabPointer(display_, entry->xid.get(), False, kPointerEvents, GrabModeAsync, GrabModeAsync, None, None,
               CurrentTime);
  XFlush(display_);
}

void X11Desktop::ReleasePointer() {
  if (pointerRouter_.Release()) {
    XUngrabPointer(display_, CurrentTime);
    XFlush(display_);
  }
}

int X11Desktop::DragThreshold() const {
  const ::Window manager = connection_->SelectionOwner(connection_->atoms().xsettings);
  if (manager != None) {
    const std::vector<std::uint8_t> blob =
        connection_->ByteProperty(manager, connection_->atoms().xsettingsSettings);
    if (const auto threshold = x11::FindIntegerSetting(blob, "Net/DndDragThreshold");
        threshold && *threshold > 0) {
      return *threshold;
    }
  }
  return PointerRouter::kDefaultDragThreshold;
}

void X11Desktop::DetectDrag(WindowHandle window, Point pressPoint, DragProcedure answer) {
  if (!Exists(window)) {
    return;
  }
  const bool buttonDown = (connection_->QueryPointer().mask & Button1Mask) != 0;
  pointerRouter_.DetectDrag(window, pressPoint, buttonDown, buttonDown ? DragThreshold() : 0,
                            std::move(answer));
}

// ---- tray and menu ----

void X11Desktop::ShowPopupMenu(WindowHandle owner, Point anchor, std::span<const MenuItem> items) {
  tray_.CloseMenu();
  // The menu's grab replaces any capture of ours.
  pointerRouter_.TakeCaptureAway();
  tray_.ShowMenu(owner, anchor, items);
}

}  // namespace

std::unique_ptr<Desktop> OpenX11Desktop(X11DesktopOptions options) {
  auto connection =
      x11::Connection::Open(options.displayName.empty() ? nullptr : options.displayName.c_str());
  if (connection == nullptr || connection->argbVisual() == nullptr) {
    return nullptr;
  }
  // Lights that a run which crashed left taken over follow their locks
  // again, also when this run leaves the lights alone.
  x11::RestoreAbandonedLights(*connection);
  return std::make_unique<X11Desktop>(std::move(connection), std::move(options));
}

}  // namespace moxvale::platform
