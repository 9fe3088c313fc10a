/*
 * An in-memory desktop whose state lives in plain members (clock, window table, stacking order,
 * timer queue, post queue, tray, menu, media record) that tests read through accessors. Time moves
 * only through MoveClockTo, called by AdvanceBy, SleepUiThread and FireNextTimersUntil, and every
 * forward step is reported to the clock listener. RunPending delivers posted messages,
 * FireNextTimersUntil jumps to the next deadline and fires the timers due there, and Run and
 * AdvanceBy alternate the two inside TurnEnd turns. Once Quit has stored an exit code, stopped()
 * ends every delivery and firing loop.
 */
#include "platform/virtual/virtual_desktop.h"

#include <algorithm>
#include <utility>

namespace moxvale::platform {

namespace {

// Shares one VirtualLights record with the desktop, so a test sees every Set and Close. After
// Close further Sets are ignored, and the destructor closes too, so dropping the object resets
// `current` to an empty LightSet.
class VirtualKeyboardLights final : public KeyboardLights {
 public:
  explicit VirtualKeyboardLights(std::shared_ptr<VirtualLights> state) : state_(std::move(state)) {}
  ~VirtualKeyboardLights() override { Close(); }

  void Set(LightSet lights) override {
    if (state_->closed) {
      return;
    }
    state_->current = lights;
    ++state_->setCount;
  }

  void Close() override {
    if (state_->closed) {
      return;
    }
    state_->current = LightSet{};
    state_->closed = true;
  }

  std::function<void()> MakeRescue() const override {
    // The rescue holds its own copy of the shared record, so it can still mark it after this
    // object is gone.
    return [state = state_] { state->rescued = true; };
  }

 private:
  std::shared_ptr<VirtualLights> state_;
};

}  // namespace

VirtualDesktop::VirtualDesktop() : lights_(std::make_shared<VirtualLights>()) {}

VirtualDesktop::~VirtualDesktop() = default;

// ---- process services ----

bool VirtualDesktop::AcquireSingleInstance(std::string_view name) {
  // The name is recorded even when the lock is refused.
  singleInstanceName_ = name;
  return !otherInstanceRunning_;
}

void VirtualDesktop::ShowFatalMessage(std::string_view caption, std::string_view text) {
  fatalMessages_.push_back({std::string(caption), std::string(text)});
}

bool VirtualDesktop::CreateFirstRunMarker() {
  // A marker already present, or one set as not creatable, gives false and changes nothing; the
  // first success sets the marker, so a second call returns false.
  if (firstRunMarker_ || !firstRunMarkerCreatable_) {
    return false;
  }
  firstRunMarker_ = true;
  return true;
}

void VirtualDesktop::SetFirstRunMarker(bool exists, bool creatable) {
  firstRunMarker_ = exists;
  firstRunMarkerCreatable_ = creatable;
}

void VirtualDesktop::OpenAddress(std::string_view address) {
  openedAddresses_.emplace_back(address);
}

std::unique_ptr<KeyboardLights> VirtualDesktop::OpenKeyboardLights() {
  // With lights unavailable the caller gets null instead of an object.
  if (!lights_->available) {
    return nullptr;
  }
  // Each opening is counted and starts the record fresh: not closed and zero Sets.
  ++lights_->opened;
  lights_->closed = false;
  lights_->setCount = 0;
  return std::make_unique<VirtualKeyboardLights>(lights_);
}

// ---- the loop ----

int VirtualDesktop::Run() {
  // Jumps the clock from one timer to the next until Quit. With no timer
  // running (a program at rest) only another thread's post can still
  // come; when none comes within kRestWait, nothing ever will: answer -1
  // rather than wait forever.
  for (;;) {
    // Posts are delivered first, so a Quit sent by one of them returns before any timer fires.
    RunPending();
    if (stopped()) {
      return *exitCode_;
    }
    // The turn spans the timer round and the wait; its queued procedures run when it goes out of
    // scope at the end of the iteration.
    const TurnEnd::Turn turn(turnEnd_);
    // Milliseconds::max() as the limit lets any deadline fire; only when no timer runs does the
    // loop fall to waiting for a real post.
    if (!FireNextTimersUntil(Milliseconds::max()) && !posted_.WaitForMessage(kRestWait)) {
      return -1;
    }
  }
}

void VirtualDesktop::Quit(int exitCode) {
  // Only the first Quit counts; later exit codes are ignored.
  if (!exitCode_) {
    exitCode_ = exitCode;
  }
}

void VirtualDesktop::SleepUiThread(Milliseconds duration) {
  // Sleeping fires no timer itself; the listener still hears the step.
  MoveClockTo(now_ + duration);
  slept_ += duration;
}

void VirtualDesktop::Post(WindowHandle window, const Message& message) {
  posted_.Push(window, message);
}

void VirtualDesktop::RunPending() {
  const TurnEnd::Turn turn(turnEnd_);
  while (!stopped()) {
    // Popped one at a time, so messages posted by a handler are delivered in this same call; the
    // loop ends as soon as a handler quits.
    const std::optional<PostQueue::Posted> next = posted_.Pop();
    if (!next) {
      return;
    }
    Send(next->window, next->message);
  }
}

MessageResult VirtualDesktop::Send(WindowHandle window, const Message& message) {
  return windows_.Send(window, message);
}

void VirtualDesktop::AdvanceBy(Milliseconds duration) {
  // The target is fixed before anything runs. Example: at clock 0 with one timer of period 10,
  // AdvanceBy(25) fires at 10 and at 20, delivers posts after each, and finally moves the clock to
  // 25.
  const Milliseconds target = now_ + duration;
  RunPending();
  while (!stopped()) {
    // RunPending's own turn nests inside this one, so the end-of-turn procedures run once, after
    // both the timers and the messages they posted.
    const TurnEnd::Turn turn(turnEnd_);
    if (!FireNextTimersUntil(target)) {
      break;
    }
    RunPending();
  }
  // MoveClockTo ignores a target that is not ahead of the clock.
  MoveClockTo(target);
}

void VirtualDesktop::MoveClockTo(Milliseconds time) {
  // The clock never goes backwards, and an unchanged clock tells the listener nothing.
  if (time <= now_) {
    return;
  }
  const Milliseconds elapsed = time - now_;
  now_ = time;
  if (clockListener_) {
    clockListener_(elapsed);
  }
}

bool VirtualDesktop::WaitForPost(Milliseconds timeout) {
  return posted_.WaitForMessage(timeout);
}

void VirtualDesktop::StartTimer(WindowHandle window, TimerId id, Milliseconds period) {
  // A timer for an unknown window is never started, so a destroyed window cannot tick.
  if (!Exists(window)) {
    return;
  }
  timers_.Start(window, id, period, now_);
}

void VirtualDesktop::StopTimer(WindowHandle window, TimerId id) {
  timers_.Stop(window, id);
}

bool VirtualDesktop::TimerRunning(WindowHandle window, TimerId id) const {
  return timers_.Running(window, id);
}

ThreadTimerId VirtualDesktop::StartThreadTimer(Milliseconds period, ThreadTimerProcedure procedure) {
  return timers_.StartThreadTimer(period, std::move(procedure), now_);
}

void VirtualDesktop::StopThreadTimer(ThreadTimerId id) {
  timers_.StopThreadTimer(id);
}

bool VirtualDesktop::FireNextTimersUntil(Milliseconds limit) {
  const std::optional<Milliseconds> deadline = timers_.NextDeadline();
  if (!deadline || *deadline > limit) {
    return false;
  }
  // The clock jumps to the deadline, and the timers fire there, so each
  // timer keeps its own beat. A deadline already behind the clock (a sleep
  // passed it) leaves the clock alone; the missed ticks follow one by one.
  MoveClockTo(*deadline);
  while (!stopped()) {
    // Every due time is at least the earliest deadline, so only timers due exactly then fire, and
    // each is rescheduled past it; the loop ends once each of them has fired.
    const std::optional<TimerQueue::Due> due = timers_.TakeDue(*deadline);
    if (!due) {
      break;
    }
    due->Fire(*this);
  }
  return true;
}

// ---- windows ----

WindowHandle VirtualDesktop::CreateMessageWindow(WindowProcedure procedure) {
  VirtualWindow state;
  state.messageOnly = true;
  // A message window never enters zOrder_, so WindowAt and BringToFront never consider it.
  return windows_.Add(std::move(state), std::move(procedure));
}

WindowHandle VirtualDesktop::OpenWindow(const WindowOptions& options, WindowProcedure procedure) {
  VirtualWindow state;
  state.title = options.title;
  state.bounds = options.bounds;
  const WindowHandle handle = windows_.Add(std::move(state), std::move(procedure));
  // Placed on top of the stacking order, but not shown until Show.
  zOrder_.push_back(handle);
  return handle;
}

const VirtualWindow* VirtualDesktop::Window(WindowHandle window) const {
  return windows_.Find(window);
}

void VirtualDesktop::Destroy(WindowHandle window) {
  // The cleanup given to the table drops everything keyed by this handle: timers, stacking,
  // pointer routing and foreground.
  windows_.Destroy(window, [&](VirtualWindow&) {
    timers_.StopAll(window);
    std::erase(zOrder_, window);
    pointerRouter_.Forget(window);
    if (foreground_ == window) {
      foreground_ = {};
    }
  });
}

bool VirtualDesktop::Exists(WindowHandle window) const {
  return windows_.Contains(window);
}

bool VirtualDesktop::IsShown(WindowHandle window) const {
  const VirtualWindow* state = windows_.Find(window);
  return state != nullptr && state->shown;
}

void VirtualDesktop::Show(WindowHandle window) {
  ChangeVisibility(window, true);
}

void VirtualDesktop::Hide(WindowHandle window) {
  ChangeVisibility(window, false);
}

void VirtualDesktop::ChangeVisibility(WindowHandle window, bool shown) {
  const VirtualWindow* state = windows_.Find(window);
  if (state == nullptr || state->messageOnly || state->shown == shown) {
    return;
  }
  // The window hears of it first, so its first picture is there when it
  // appears.
  Send(window, Message(MessageId::ShowChanged, shown ? 1 : 0));
  // Looked up again because the window procedure may have destroyed the window while handling
  // ShowChanged; the earlier pointer is not reused.
  if (VirtualWindow* after = windows_.Find(window)) {
    after->shown = shown;
  }
  // A hidden window loses the capture, as an unmapped X window loses its
  // pointer grab.
  if (!shown) {
    pointerRouter_.TakeCaptureAwayFrom(window);
  }
}

void VirtualDesktop::TakeCaptureAway() {
  pointerRouter_.TakeCaptureAway();
}

void VirtualDesktop::BringToFront(WindowHandle window) {
  const VirtualWindow* state = windows_.Find(window);
  if (state == nullptr || state->messageOnly) {
    return;
  }
  // The back of zOrder_ is the top, and WindowAt searches from there.
  std::erase(zOrder_, window);
  zOrder_.push_back(window);
  foreground_ = window;
}

void VirtualDesktop::Move(WindowHandle window, Point topLeft) {
  if (VirtualWindow* state = windows_.Find(window)) {
    state->bounds.x = topLeft.x;
    state->bounds.y = topLeft.y;
  }
}

Rect VirtualDesktop::Bounds(WindowHandle window) const {
  const VirtualWindow* state = windows_.Find(window);
  return state == nullptr ? Rect{} : state->bounds;
}

std::shared_ptr<gfx::Bitmap> VirtualDesktop::NewPicture(int width, int height, int scale) {
  // pictures_ holds weak pointers, so recording a picture does not keep it alive.
  std::shared_ptr<gfx::Bitmap> picture = WindowSystem::NewPicture(width, height, scale);
  pictures_.push_back(picture);
  return picture;
}

void VirtualDesktop::Present(WindowHandle window, const gfx::Bitmap& picture, std::uint8_t constantAlpha,
                             std::span<const Rect> damage) {
  VirtualWindow* found = windows_.Find(window);
  if (found == nullptr || found->messageOnly) {
    return;
  }
  VirtualWindow& state = *found;
  state.frame = picture;
  state.alpha = constantAlpha;
  // The window takes the picture's size, so a present also resizes it; its position stays.
  state.bounds.width = picture.width();
  state.bounds.height = picture.height();
  ++state.presentCount;
  state.presentedAlphas.push_back(constantAlpha);
  // With no boxes, the default Rect is recorded as the damage union.
  Rect united;
  for (const Rect& box : damage) {
    united = gfx::Union(united, box);
  }
  state.presentedDamage.push_back(united);
  state.presentedBoxes.emplace_back(damage.begin(), damage.end());
}

// ---- pointer ----

Cursor VirtualDesktop::ChangeCursor(WindowHandle window, Cursor cursor) {
  VirtualWindow* state = windows_.Find(window);
  if (state == nullptr) {
    // An unknown window answers Arrow and changes nothing.
    return Cursor::Arrow;
  }
  return std::exchange(state->cursor, cursor);
}

void VirtualDesktop::CapturePointer(WindowHandle window) {
  if (Exists(window)) {
    pointerRouter_.Capture(window);
  }
}

void VirtualDesktop::ReleasePointer() {
  pointerRouter_.Release();
}

void VirtualDesktop::DetectDrag(WindowHandle window, Point pressPoint, DragProcedure answer) {
  pointerRouter_.DetectDrag(window, pressPoint, leftDown_, kDragThreshold, std::move(answer));
}

WindowHandle VirtualDesktop::WindowAt(Point screen) const {
  for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it) {
    const VirtualWindow* found = windows_.Find(*it);
    if (found == nullptr) {
      continue;
    }
    const VirtualWindow& state = *found;
    if (!state.shown || !state.bounds.Contains(screen)) {
      continue;
    }
    // Example: bounds at (100, 50) and screen point (130, 60) give pixel (30, 10) of the frame; a
    // point inside bounds but beyond the presented frame also lets the pointer through.
    const int x = screen.x - state.bounds.x;
    const int y = screen.y - state.bounds.y;
    // Only presented pixels take the pointer; fully transparent ones let
    // it through.
    if (x >= state.frame.width() || y >= state.frame.height() || gfx::AlphaOf(state.frame.at(x, y)) == 0) {
      continue;
    }
    return *it;
  }
  return {};
}

void VirtualDesktop::MovePointer(Point screen) {
  pointer_ = screen;
  pointerRouter_.Moved(WindowAt(screen), screen);
}

void VirtualDesktop::PressLeft() {
  leftDown_ = true;
  const WindowHandle under = WindowAt(pointer_);
  // When the router reports the press as landing on a caption, the window is handed to
  // MoveWithPointer.
  if (pointerRouter_.Pressed(under, pointer_) == PointerRouter::Press::OnCaption) {
    pointerRouter_.MoveWithPointer(under, pointer_);
  }
}

void VirtualDesktop::ReleaseLeft() {
  leftDown_ = false;
  pointerRouter_.Released(WindowAt(pointer_), pointer_);
}

void VirtualDesktop::DragLeft(Point from, Point to) {
  // Each end goes through MovePointer, so the press and the release hit whatever window is under
  // that point.
  MovePointer(from);
  PressLeft();
  MovePointer(to);
  ReleaseLeft();
}

// ---- tray and menu ----

void VirtualDesktop::AddTrayIcon(WindowHandle owner, MessageId callback, std::string_view tooltip) {
  // Adding replaces any earlier icon record, resetting its tooltip count and removal time.
  tray_ = VirtualTray{true, owner, callback, std::string(tooltip), 0, std::nullopt};
}

void VirtualDesktop::SetTrayTooltip(std::string_view tooltip) {
  if (!tray_.shown) {
    return;
  }
  tray_.tooltip = tooltip;
  ++tray_.tooltipChanges;
}

void VirtualDesktop::RemoveTrayIcon() {
  if (tray_.shown) {
    // removedAt is recorded only for an icon that was shown; removing always closes any open menu.
    tray_.removedAt = now_;
  }
  tray_.shown = false;
  menu_.reset();
}

void VirtualDesktop::ClickTray(TrayEvent event) {
  if (tray_.shown) {
    // Posted rather than sent, so the owner hears it on the next RunPending or loop turn.
    Post(tray_.owner, Message(tray_.callback, static_cast<std::uint64_t>(event)));
  }
}

void VirtualDesktop::ShowPopupMenu(WindowHandle owner, Point anchor, std::span<const MenuItem> items) {
  // A new menu replaces the open one.
  menu_ = VirtualMenu{owner, anchor, {items.begin(), items.end()}};
  ++menusShown_;
}

bool VirtualDesktop::ChooseMenuItem(std::uint32_t command) {
  if (!menu_) {
    return false;
  }
  const auto& items = menu_->items;
  const auto item =
      std::ranges::find_if(items, [&](const MenuItem& i) { return i.command == command && i.enabled; });
  if (item == items.end()) {
    return false;
  }
  // The owner is copied before the reset, which destroys the menu record.
  const WindowHandle owner = menu_->owner;
  menu_.reset();
  Post(owner, Message(MessageId::Command, command));
  return true;
}

// ---- media controls ----

void VirtualDesktop::PublishMediaControl(MediaControl& control, const gfx::Bitmap& cover) {
  // The control is kept by address only, not owned.
  media_.control = &control;
  media_.cover = cover;
  ++media_.published;
}

void VirtualDesktop::WithdrawMediaControl() {
  // Withdrawing keeps the cover and the counts for the test to read.
  media_.control = nullptr;
}

void VirtualDesktop::MediaControlChanged() {
  ++media_.changes;
}

void VirtualDesktop::MediaControlSeeked(Microseconds position) {
  media_.seeks.push_back(position);
}

}  // namespace moxvale::platform
