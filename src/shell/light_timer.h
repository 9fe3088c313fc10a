#pragma once

// The beat of the tick that feeds the player's analyzer and the keyboard
// lights: the message window's timer timer::kLights, kLightTickPeriod apart
// from the instant it was started.
//
// The tick rests when nothing it drives can change until something else
// happens (nothing plays, the analyzer has faded out, the lights are dark):
// the timer stops and the program sleeps. Whatever may give the tick work
// again (a playback change, the player window shown, drawing that waits for
// the tick's present) wakes it, and it goes on at the next instant of the
// same beat, as if it had never stopped.

#include "platform/event_loop.h"
#include "platform/window_system.h"

namespace moxvale::shell {

class LightTimer {
 public:
  LightTimer() = default;
  LightTimer(const LightTimer&) = delete;
  LightTimer& operator=(const LightTimer&) = delete;

  // Starts the beat now, on `window`'s timer `id`. Before, the other calls
  // do nothing.
  void Start(platform::EventLoop& loop, const platform::WindowSystem& windows, platform::WindowHandle window,
             platform::TimerId id, platform::Milliseconds period);
  // Called first on every tick: the tick after a wake sets the period again.
  void Ticked();
  // Called by a tick that leaves nothing to change: no tick until Wake.
  void Rest();
  // The next tick comes at the next instant of the beat (strictly after
  // now); nothing changes while the timer runs or before Start.
  void Wake();
  bool resting() const { return resting_; }

 private:
  platform::EventLoop* loop_ = nullptr;
  const platform::WindowSystem* windows_ = nullptr;
  platform::WindowHandle window_;
  platform::TimerId id_ = 0;
  platform::Milliseconds period_{};
  platform::Milliseconds origin_{};
  bool resting_ = false;
  // Started again with the time left to the beat: the first tick sets the
  // period.
  bool catchingUp_ = false;
};

}  // namespace moxvale::shell
