#pragma once

// The drag steps every dragged control shares (the seek slider, the volume
// knob, the credits). A press asks the desktop's drag detection; when the
// pointer leaves the drag threshold with the button down, the control takes
// the pointer (its window routes every move, the release and the loss of
// the capture to it) and the drag begins at the press point. The release
// gives the pointer back and ends the drag where it is let go; a capture
// taken away ends it where the pointer was last seen.

#include <functional>

#include "ui/control.h"

namespace moxvale::ui {

class Drag {
 public:
  struct Steps {
    std::function<void(Point start)> begin = {};
    std::function<void(Point point)> move = {};
    std::function<void(Point end)> end = {};
  };

  Drag(Control& control, Window& window, Steps steps)
      : control_(control), window_(window), steps_(std::move(steps)) {}

  bool active() const { return active_; }

  // A press on the part that drags. Nothing happens when the button goes up
  // first; another drag that began meanwhile keeps its place.
  void Press(Point point);
  // The holder's pointer input, as the window routes it.
  void Move(Point point);
  void Release(Point point);
  void CaptureLost();
  // Ends the drag at once without its end step, giving the pointer back.
  void Cancel();

 private:
  Control& control_;
  Window& window_;
  Steps steps_;
  bool active_ = false;
  Point last_;
};

}  // namespace moxvale::ui
