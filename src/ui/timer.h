#pragma once

// A timer of a window as an object: while started it runs its callback on
// every tick; starting it again re-arms it with the new period. The owner
// (a control, the window itself) keeps it; the window hands each tick to
// the timer that carries its id, so no window keeps a table of its timers'
// numbers. The desktop ends every timer with its window.

#include <functional>

#include "platform/event_loop.h"

namespace moxvale::ui {

class Window;

class Timer {
 public:
  // `id` names the timer on the desktop (unique within the window).
  Timer(Window& window, platform::TimerId id, std::function<void()> tick);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void Start(platform::Milliseconds period);
  void Stop();
  platform::TimerId id() const { return id_; }

 private:
  friend class Window;

  Window& window_;
  platform::TimerId id_;
  std::function<void()> tick_;
};

}  // namespace moxvale::ui
