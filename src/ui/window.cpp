/*
 * Implements the skinned window base: constructors size the back buffer in device pixels, and Open
 * gives the desktop a procedure that owns the object and wraps each message in a PresentBatch.
 * Procedure turns messages into control, timer and handler calls. Drawn boxes go from Present and
 * AddDamage into pending_ through NoteDamage. Flush converts them to device pixels and presents
 * them once, either when the outermost batch ends or at the end of the loop's turn. HitTest, the
 * pointer handlers and HoldPointer/LetGoOfPointer share holder_, handShown_ and savedCursor_.
 */
#include "ui/window.h"

#include <algorithm>
#include <utility>

#include "ui/control.h"
#include "ui/timer.h"

namespace moxvale::ui {

using platform::HitZone;
using platform::Message;
using platform::MessageId;
using platform::MessageResult;

// Negative sizes become 0 and scales below 1 become 1, so a logical width of 100 at scale 2 gives
// width_ 200. The empty bitmap keeps backBuffer() from dereferencing null before a picture is
// made.
Window::Window(platform::EventLoop& loop, platform::WindowSystem& windows, int logicalWidth,
               int logicalHeight, int scale, PictureLater)
    : loop_(loop),
      windows_(windows),
      width_(std::max(logicalWidth, 0) * std::max(scale, 1)),
      height_(std::max(logicalHeight, 0) * std::max(scale, 1)),
      scale_(std::max(scale, 1)),
      backBuffer_(std::make_shared<gfx::Bitmap>()),
      fade_(loop) {}

Window::Window(platform::EventLoop& loop, platform::WindowSystem& windows, int logicalWidth,
               int logicalHeight, int scale)
    : Window(loop, windows, logicalWidth, logicalHeight, scale, PictureLater{}) {
  MakeBackBuffer();
}

// Delegates with a 0 x 0 logical size and then overwrites the device size with the picture's own.
Window::Window(platform::EventLoop& loop, platform::WindowSystem& windows, const gfx::Bitmap& picture)
    : Window(loop, windows, 0, 0, picture.scale(), PictureLater{}) {
  // The picture's own size, even where it is not a whole number of logical
  // pixels.
  width_ = picture.width();
  height_ = picture.height();
  // Runs only after width_ and height_ hold the picture's size, so the new buffer matches it.
  MakeBackBuffer();
  // When NewPicture fails, the buffer stays empty, the sizes differ, and nothing is copied.
  if (backBuffer_->pixels().size() == picture.pixels().size()) {
    std::ranges::copy(picture.pixels(), backBuffer_->pixels().begin());
  }
}

void Window::MakeBackBuffer() {
  // A null result leaves the previous, possibly empty, bitmap in place.
  if (std::shared_ptr<gfx::Bitmap> made = windows_.NewPicture(width_, height_, scale_)) {
    backBuffer_ = std::move(made);
  }
}

Point Window::CentredOnWorkArea(Rect workArea, int width, int height) {
  // Take a 1920 x 1050 area with a 401 x 272 window: the corner is ((1920 - 401) / 2, (1050 - 272)
  // / 2) = (759, 389).
  return {workArea.x + (workArea.width - width) / 2, workArea.y + (workArea.height - height) / 2};
}

void Window::Open(const std::string& title, const Placement& place) {
  const Point topLeft = place(windows_.WorkArea(), width_, height_);
  // shared_from_this throws std::bad_weak_ptr unless a std::shared_ptr owns the object; the
  // captured pointer keeps it alive while the desktop window holds the procedure.
  handle_ = windows_.OpenWindow({title, {topLeft.x, topLeft.y, width_, height_}},
                                [self = shared_from_this()](platform::WindowHandle, const Message& message) {
                                  // What the controls draw while the window
                                  // handles one message goes out in one
                                  // present when it is done.
                                  const PresentBatch batch(*self);
                                  // The batch is destroyed after Procedure returns, so any flush
                                  // comes after the whole message.
                                  return self->Procedure(message);
                                });
}

namespace {

// Overlapping or sharing an edge.
bool Touch(Rect a, Rect b) {
  return a.x <= b.right() && b.x <= a.right() && a.y <= b.bottom() && b.y <= a.bottom();
}

}  // namespace

void Window::NoteDamage(Rect damage) {
  if (damage.Empty()) {
    return;
  }
  // A merged box may now touch boxes it did not before: look again.
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (Touch(*it, damage)) {
      damage = gfx::Union(*it, damage);
      // erase invalidates it; restarting at begin replaces the iterator and rechecks boxes that
      // the grown union may now touch. For example, with pending {0..10, 20..30} and damage 9..21,
      // the damage first merges with 0..10 into 0..21, which then takes in 20..30.
      pending_.erase(it);
      it = pending_.begin();
    } else {
      ++it;
    }
  }
  // Keeps the rule that no two pending boxes touch.
  pending_.push_back(damage);
}

void Window::AddDamage(Rect damage) {
  NoteDamage(damage);
  OnDamageWaiting();
}

void Window::Present(Rect damage) {
  NoteDamage(damage);
  presentAsked_ = true;
  // During a message the outermost PresentBatch flushes instead.
  if (handling_ == 0) {
    FlushAtEndOfTurn();
  }
}

void Window::FlushAtEndOfTurn() {
  // Only one end-of-turn callback is queued however many presents a turn asks for.
  if (flushQueued_) {
    return;
  }
  const std::weak_ptr<Window> weak = weak_from_this();
  if (weak.expired()) {
    Flush();  // not owned as the class asks: no later flush could find it
    return;
  }
  flushQueued_ = true;
  // The weak pointer lets a window released before the turn ends go away instead of being kept
  // alive by the queue.
  loop_.AtEndOfTurn([weak] {
    if (const std::shared_ptr<Window> self = weak.lock()) {
      // Cleared first, so a Present made during this flush can queue another.
      self->flushQueued_ = false;
      // Skips the flush when a batch has already flushed and cleared presentAsked_, or when the
      // desktop window is gone.
      if (self->presentAsked_ && self->Exists()) {
        self->Flush();
      }
    }
  });
}

void Window::Flush() {
  presentAsked_ = false;
  // A hidden window keeps its damage; the ShowChanged handling presents it whole.
  if (pending_.empty() || !windows_.IsShown(handle_)) {
    return;
  }
  // The boxes become the desktop's pixels in place: they are done with
  // once presented.
  for (Rect& box : pending_) {
    // At scale 2, {9, 25, 354, 226} becomes {18, 50, 708, 452}.
    box = ToDevice(box);
  }
  windows_.Present(handle_, *backBuffer_, kOpaque, std::span<const Rect>(pending_));
  pending_.clear();
}

void Window::PresentWhole(std::uint8_t constantAlpha) {
  // The whole present covers any pending damage, so that damage is dropped.
  pending_.clear();
  windows_.Present(handle_, *backBuffer_, constantAlpha, ToDevice(frame()));
}

Point Window::ToLogical(Point device) const {
  // Rounds toward negative infinity. At scale 2, 3 maps to 1, -1 to -1 and -3 to -2; plain
  // division would put device -1 into logical pixel 0.
  const auto down = [s = Scale()](int v) { return v >= 0 ? v / s : -((-v + s - 1) / s); };
  return {down(device.x), down(device.y)};
}

Point Window::PointerInWindow() const {
  return ToLogical(windows_.ScreenToWindow(handle_, windows_.PointerPosition()));
}

void Window::StartTimer(platform::TimerId id, platform::Milliseconds period) {
  loop_.StartTimer(handle_, id, period);
}

void Window::StopTimer(platform::TimerId id) {
  loop_.StopTimer(handle_, id);
}

void Window::AddControl(Control& control) {
  // The order of joining is the order of the hover and press tests.
  controls_.push_back(&control);
  clickable_.Unite(control.hitShape());
}

void Window::RemoveControl(Control& control) {
  std::erase(controls_, &control);
  if (holder_ == &control) {
    // Prevents a dangling holder.
    holder_ = nullptr;
  }
  // Rebuilt from scratch because the removed shape may overlap the shapes of other controls.
  clickable_ = gfx::Region();
  for (const Control* c : controls_) {
    clickable_.Unite(c->hitShape());
  }
}

void Window::HoldPointer(Control& control) {
  holder_ = &control;
  windows_.CapturePointer(handle_);
}

void Window::LetGoOfPointer() {
  holder_ = nullptr;
  windows_.ReleasePointer();
}

void Window::PointerMoved(Point point) {
  if (holder_ != nullptr) {
    // The holder hears moves wherever the pointer is; the hover tests still run afterwards.
    holder_->OnDrag(point);
  }
  for (Control* control : controls_) {
    // Stops at the first control whose StartHover returns true.
    if (control->StartHover(point)) {
      break;
    }
  }
}

void Window::LeftPressed(Point point) {
  for (Control* control : controls_) {
    // Only the first control that contains the point gets the press; the window hears it only when
    // no control does.
    if (control->Contains(point)) {
      control->OnPress(point);
      return;
    }
  }
  OnLeftPress(point);
}

void Window::CaptureLost() {
  // The holder is cleared before its handler runs, so the handler sees no holder. ReleasePointer
  // is not called, because the capture is already gone.
  if (Control* holder = std::exchange(holder_, nullptr)) {
    holder->OnCaptureLost();
  }
}

Timer::Timer(Window& window, platform::TimerId id, std::function<void()> tick)
    : window_(window), id_(id), tick_(std::move(tick)) {
  // Registers by id so that Procedure routes Timer messages with this id to tick_.
  window_.timers_[id_] = this;
}

Timer::~Timer() {
  // Unregisters, so a later tick with this id is ignored.
  window_.timers_.erase(id_);
}

void Timer::Start(platform::Milliseconds period) {
  window_.StartTimer(id_, period);
}

void Timer::Stop() {
  window_.StopTimer(id_);
}

void Window::WhenDragged(Point pressPoint, std::function<void()> onDrag) {
  // The press point goes to screen device pixels; onDrag runs only on a true answer.
  windows_.DetectDrag(handle_, ToScreen(pressPoint), [onDrag = std::move(onDrag)](bool dragged) {
    if (dragged) {
      onDrag();
    }
  });
}

void Window::StartClosingFade() {
  // The ticks hold the window: it outlives the fade even when its desktop
  // window is destroyed meanwhile.
  const std::shared_ptr<Window> self = shared_from_this();
  // Each tick presents the whole buffer at the tick's alpha, and the end calls the virtual
  // OnFadedOut.
  fade_.Start([self](std::uint8_t alpha) { self->PresentWhole(alpha); }, [self] { self->OnFadedOut(); });
}

void Window::OnClose() {
  windows_.Destroy(handle_);
}

void Window::OnFadedOut() {
  windows_.Destroy(handle_);
}

MessageResult Window::Procedure(const Message& message) {
  // Handled before the closing check so that Destroy stops the fade and reaches OnDestroy even
  // while closing.
  if (message.id == MessageId::Destroy) {
    // A window destroyed during its fade (a second Close) takes no more
    // fade ticks.
    fade_.Stop();
    OnDestroy();
    return 0;
  }
  // During the fade, controls, timers and handlers hear nothing, so the frame stays still.
  if (closing()) {
    return windows_.HandleByDefault(handle_, message);
  }
  switch (message.id) {
    case MessageId::Close:
      OnClose();
      return 0;
    case MessageId::ShowChanged:
      visible_ = message.param == 1;
      if (visible_) {
        for (Control* control : controls_) {
          // Controls redraw stale state before the handler runs.
          control->DrawIfStale();
        }
      }
      OnShowChanged(visible_);
      // What was drawn while hidden comes with the window, whatever the
      // handler presented.
      if (message.param == 1 && !pending_.empty()) {
        PresentWhole();
      }
      return 0;
    case MessageId::HitTest:
      return static_cast<MessageResult>(HitTest(message.ScreenPoint()));
    case MessageId::Timer:
      // Ids with no Timer are ignored and never get the default handling.
      if (const auto it = timers_.find(static_cast<platform::TimerId>(message.param)); it != timers_.end()) {
        it->second->tick_();
      }
      return 0;
    case MessageId::PointerMove:
      PointerMoved(ToLogical(message.WindowPoint()));
      return 0;
    case MessageId::LeftPress:
      LeftPressed(ToLogical(message.WindowPoint()));
      return 0;
    case MessageId::LeftRelease:
      // A release with no holder does nothing.
      if (holder_ != nullptr) {
        holder_->OnRelease(ToLogical(message.WindowPoint()));
      }
      return 0;
    case MessageId::CaptureLost:
      CaptureLost();
      return 0;
    default:
      break;
  }
  // A nullopt from the derived window falls through to the default handling.
  if (const std::optional<MessageResult> result = OnMessage(message)) {
    return *result;
  }
  return windows_.HandleByDefault(handle_, message);
}

HitZone Window::HitTest(Point screen) {
  const Point point = ToLogical(windows_.ScreenToWindow(handle_, screen));
  if (clickable_.Contains(point)) {
    // The cursor is saved only on entry, so savedCursor_ holds the cursor from before the hand.
    if (!handShown_) {
      savedCursor_ = windows_.ChangeCursor(handle_, platform::Cursor::Hand);
      handShown_ = true;
    }
    return HitZone::Control;
  }
  // While a control holds the pointer, the hand stays up outside the region.
  if (handShown_ && holder_ == nullptr) {
    windows_.ChangeCursor(handle_, savedCursor_);
    handShown_ = false;
  }
  // Without caption move, a press outside the region reaches the window instead of moving it.
  return captionMove_ ? HitZone::Caption : HitZone::Control;
}

}  // namespace moxvale::ui
