#include "ui/window.h"

#include <utility>

#include "ui/control.h"
#include "ui/timer.h"

namespace moxvale::ui {

using platform::HitZone;
using platform::Message;
using platform::MessageId;
using platform::MessageResult;

Window::Window(platform::Desktop& desktop, std::shared_ptr<gfx::Bitmap> backBuffer)
    : desktop_(desktop), backBuffer_(std::move(backBuffer)), fade_(desktop) {
  if (backBuffer_ == nullptr) {
    backBuffer_ = std::make_shared<gfx::Bitmap>();
  }
}

void Window::Open(const std::string& title, Point topLeft) {
  const Rect bounds{topLeft.x, topLeft.y, backBuffer_->width(), backBuffer_->height()};
  handle_ = desktop_.OpenWindow({title, bounds},
                                [self = shared_from_this()](platform::WindowHandle, const Message& message) {
                                  // What the controls draw while the window
                                  // handles one message goes out in one
                                  // present when it is done.
                                  const PresentBatch batch(*self);
                                  return self->Procedure(message);
                                });
}

void Window::AddDamage(Rect damage) {
  pending_ = gfx::Union(pending_, damage);
  OnDamageWaiting();
}

void Window::Present(Rect damage) {
  pending_ = gfx::Union(pending_, damage);
  if (handling_ == 0) {
    Flush();
  } else {
    presentAsked_ = true;
  }
}

void Window::Flush() {
  presentAsked_ = false;
  if (pending_.Empty() || !desktop_.IsShown(handle_)) {
    return;
  }
  desktop_.Present(handle_, *backBuffer_, kOpaque, std::exchange(pending_, Rect{}));
}

void Window::PresentWhole(std::uint8_t constantAlpha) {
  pending_ = {};
  desktop_.Present(handle_, *backBuffer_, constantAlpha, frame());
}

Point Window::PointerInWindow() const {
  return desktop_.ScreenToWindow(handle_, desktop_.PointerPosition());
}

void Window::StartTimer(platform::TimerId id, platform::Milliseconds period) {
  desktop_.StartTimer(handle_, id, period);
}

void Window::StopTimer(platform::TimerId id) {
  desktop_.StopTimer(handle_, id);
}

void Window::AddControl(Control& control) {
  controls_.push_back(&control);
  clickable_.Unite(control.hitShape());
}

void Window::RemoveControl(Control& control) {
  std::erase(controls_, &control);
  if (holder_ == &control) {
    holder_ = nullptr;
  }
  clickable_ = gfx::Region();
  for (const Control* c : controls_) {
    clickable_.Unite(c->hitShape());
  }
}

void Window::HoldPointer(Control& control) {
  holder_ = &control;
  desktop_.CapturePointer(handle_);
}

void Window::LetGoOfPointer() {
  holder_ = nullptr;
  desktop_.ReleasePointer();
}

void Window::PointerMoved(Point point) {
  if (holder_ != nullptr) {
    holder_->OnDrag(point);
  }
  for (Control* control : controls_) {
    if (control->StartHover(point)) {
      break;
    }
  }
}

void Window::LeftPressed(Point point) {
  for (Control* control : controls_) {
    if (control->Contains(point)) {
      control->OnPress(point);
      return;
    }
  }
  OnLeftPress(point);
}

void Window::CaptureLost() {
  if (Control* holder = std::exchange(holder_, nullptr)) {
    holder->OnCaptureLost();
  }
}

Timer::Timer(Window& window, platform::TimerId id, std::function<void()> tick)
    : window_(window), id_(id), tick_(std::move(tick)) {
  window_.timers_[id_] = this;
}

Timer::~Timer() {
  window_.timers_.erase(id_);
}

void Timer::Start(platform::Milliseconds period) {
  window_.StartTimer(id_, period);
}

void Timer::Stop() {
  window_.StopTimer(id_);
}

void Window::WhenDragged(Point pressPoint, std::function<void()> onDrag) {
  desktop_.DetectDrag(handle_, ToScreen(pressPoint), [onDrag = std::move(onDrag)](bool dragged) {
    if (dragged) {
      onDrag();
    }
  });
}

void Window::StartClosingFade() {
  // The ticks hold the window: it outlives the fade even when its desktop
  // window is destroyed meanwhile.
  const std::shared_ptr<Window> self = shared_from_this();
  fade_.Start([self](std::uint8_t alpha) { self->PresentWhole(alpha); }, [self] { self->OnFadedOut(); });
}

void Window::OnClose() {
  desktop_.Destroy(handle_);
}

void Window::OnFadedOut() {
  desktop_.Destroy(handle_);
}

MessageResult Window::Procedure(const Message& message) {
  if (message.id == MessageId::Destroy) {
    // A window destroyed during its fade (a second Close) takes no more
    // fade ticks.
    fade_.Stop();
    OnDestroy();
    return 0;
  }
  if (closing()) {
    return desktop_.HandleByDefault(handle_, message);
  }
  switch (message.id) {
    case MessageId::Close:
      OnClose();
      return 0;
    case MessageId::ShowChanged:
      visible_ = message.param == 1;
      if (visible_) {
        for (Control* control : controls_) {
          control->DrawIfStale();
        }
      }
      OnShowChanged(visible_);
      // What was drawn while hidden comes with the window, whatever the
      // handler presented.
      if (message.param == 1 && !pending_.Empty()) {
        PresentWhole();
      }
      return 0;
    case MessageId::HitTest:
      return static_cast<MessageResult>(HitTest(message.ScreenPoint()));
    case MessageId::Timer:
      if (const auto it = timers_.find(static_cast<platform::TimerId>(message.param)); it != timers_.end()) {
        it->second->tick_();
      }
      return 0;
    case MessageId::PointerMove:
      PointerMoved(message.WindowPoint());
      return 0;
    case MessageId::LeftPress:
      LeftPressed(message.WindowPoint());
      return 0;
    case MessageId::LeftRelease:
      if (holder_ != nullptr) {
        holder_->OnRelease(message.WindowPoint());
      }
      return 0;
    case MessageId::CaptureLost:
      CaptureLost();
      return 0;
    default:
      break;
  }
  if (const std::optional<MessageResult> result = OnMessage(message)) {
    return *result;
  }
  return desktop_.HandleByDefault(handle_, message);
}

HitZone Window::HitTest(Point screen) {
  const Point point = desktop_.ScreenToWindow(handle_, screen);
  if (clickable_.Contains(point)) {
    if (!handShown_) {
      savedCursor_ = desktop_.ChangeCursor(handle_, platform::Cursor::Hand);
      handShown_ = true;
    }
    return HitZone::Control;
  }
  if (handShown_ && holder_ == nullptr) {
    desktop_.ChangeCursor(handle_, savedCursor_);
    handShown_ = false;
  }
  return captionMove_ ? HitZone::Caption : HitZone::Control;
}

}  // namespace moxvale::ui
