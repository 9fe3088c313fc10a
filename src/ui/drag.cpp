/*
 * Takes a control's drag from the desktop's drag detection through pointer capture to its end
 * step. active_ and last_ are shared between the routed calls.
 */
#include "ui/drag.h"

namespace moxvale::ui {

void Drag::Press(Point point) {
  window_.WhenDragged(point, [this, point] {
    if (active_ || window_.pointerHolder() != nullptr) {
      return;
    }
    active_ = true;
    last_ = point;
    window_.HoldPointer(control_);
    if (steps_.begin) {
      steps_.begin(point);
    }
  });
}

void Drag::Move(Point point) {
  last_ = point;
  if (steps_.move) {
    steps_.move(point);
  }
}

void Drag::Release(Point point) {
  active_ = false;
  window_.LetGoOfPointer();
  if (steps_.end) {
    steps_.end(point);
  }
}

void Drag::CaptureLost() {
  // There is no LetGoOfPointer here, because the capture is already gone.
  active_ = false;
  if (steps_.end) {
    steps_.end(last_);
  }
}

void Drag::Cancel() {
  if (active_) {
    active_ = false;
    window_.LetGoOfPointer();
  }
}

}  // namespace moxvale::ui
