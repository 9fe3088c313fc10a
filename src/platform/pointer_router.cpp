/*
 * Turns the desktop's pointer reports, in screen coordinates, into window messages delivered
 * synchronously through Send. It keeps three pieces of state: the capture holder, one pending drag
 * detection and one caption move. In Moved and Released they are consulted in that order: a
 * pending drag swallows moves and the release, then a caption move, then the capture. When none
 * applies, the hit test decides. Forget clears a destroyed window's state without sending any
 * message.
 */
#include "platform/pointer_router.h"

#include <cstdlib>
#include <utility>

namespace moxvale::platform {

void PointerRouter::Moved(WindowHandle under, Point screen) {
  if (pendingDrag_) {
    const Point from = pendingDrag_->pressPoint;
    const int threshold = pendingDrag_->threshold;
    // Press at (100,100) with threshold 4: a move to (105,101) answers true, while (104,104) does
    // not. No PointerMove reaches a window while the detection waits.
    if (std::abs(screen.x - from.x) > threshold || std::abs(screen.y - from.y) > threshold) {
      AnswerDrag(true);
    }
    return;
  }
  if (captionMove_) {
    // The new top left is the pointer minus the grab offset, so the window keeps its place under
    // the pointer.
    windows_.Move(captionMove_->window,
                  {screen.x - captionMove_->grabOffset.x, screen.y - captionMove_->grabOffset.y});
    return;
  }
  Route(under, MessageId::PointerMove, screen);
}

PointerRouter::Press PointerRouter::Pressed(WindowHandle under, Point screen) {
  // The holder gets the press wherever the pointer is, and no hit test is asked.
  if (capture_) {
    SendPointer(capture_, MessageId::LeftPress, screen);
    return Press::Routed;
  }
  if (!under) {
    return Press::Routed;
  }
  if (HitTestAt(under, screen) == HitZone::Caption) {
    windows_.BringToFront(under);
    return Press::OnCaption;
  }
  SendPointer(under, MessageId::LeftPress, screen);
  return Press::Routed;
}

bool PointerRouter::Released(WindowHandle under, Point screen) {
  if (pendingDrag_) {
    // This release is not forwarded to any window.
    AnswerDrag(false);
    return false;
  }
  if (captionMove_) {
    captionMove_.reset();
    return true;
  }
  Route(under, MessageId::LeftRelease, screen);
  return false;
}

void PointerRouter::Capture(WindowHandle window) {
  // A holder that captures again hears no CaptureLost.
  if (capture_ != window) {
    TakeCaptureAway();
  }
  capture_ = window;
}

WindowHandle PointerRouter::Release() {
  return std::exchange(capture_, {});
}

void PointerRouter::TakeCaptureAway() {
  // Clearing first means the holder sees no capture during CaptureLost. A Capture it makes then
  // sends no second CaptureLost.
  if (const WindowHandle holder = Release()) {
    loop_.Send(holder, Message(MessageId::CaptureLost));
  }
}

void PointerRouter::TakeCaptureAwayFrom(WindowHandle window) {
  if (capture_ == window) {
    TakeCaptureAway();
  }
}

void PointerRouter::DetectDrag(WindowHandle window, Point pressPoint, bool buttonDown, int threshold,
                               DragProcedure answer) {
  if (!windows_.Exists(window)) {
    return;
  }
  // Answers synchronously; a window that is gone never gets an answer.
  if (!buttonDown) {
    answer(false);
    return;
  }
  // Replaces any earlier detection, whose answer then never runs.
  pendingDrag_ = PendingDrag{window, pressPoint, threshold, std::move(answer)};
}

void PointerRouter::MoveWithPointer(WindowHandle window, Point screen) {
  const Rect bounds = windows_.Bounds(window);
  // Window at (200,50), pointer at (230,60): the offset is (30,10). A later pointer at (300,100)
  // places the window at (270,90).
  captionMove_ = CaptionMove{window, {screen.x - bounds.x, screen.y - bounds.y}};
}

bool PointerRouter::Forget(WindowHandle window) {
  bool held = false;
  if (capture_ == window) {
    capture_ = {};
    held = true;
  }
  if (pendingDrag_ && pendingDrag_->window == window) {
    pendingDrag_.reset();
  }
  if (captionMove_ && captionMove_->window == window) {
    captionMove_.reset();
    held = true;
  }
  return held;
}

void PointerRouter::AnswerDrag(bool dragged) {
  // pendingDrag_ is cleared before the answer runs, so the answer can start a new detection that
  // survives.
  const DragProcedure answer = std::move(pendingDrag_->answer);
  pendingDrag_.reset();
  answer(dragged);
}

HitZone PointerRouter::HitTestAt(WindowHandle window, Point screen) {
  return static_cast<HitZone>(loop_.Send(window, Message::HitTest(screen)));
}

void PointerRouter::SendPointer(WindowHandle window, MessageId id, Point screen) {
  loop_.Send(window, Message::Pointer(id, windows_.ScreenToWindow(window, screen)));
}

void PointerRouter::Route(WindowHandle under, MessageId id, Point screen) {
  if (capture_) {
    SendPointer(capture_, id, screen);
  } else if (under && HitTestAt(under, screen) == HitZone::Control) {
    SendPointer(under, id, screen);
  }
}

}  // namespace moxvale::platform
