#include "shell/light_timer.h"

namespace moxvale::shell {

void LightTimer::Start(platform::WindowHandle window, platform::TimerId id, platform::Milliseconds period) {
  window_ = window;
  id_ = id;
  period_ = period;
  origin_ = desktop_.Now();
  resting_ = false;
  catchingUp_ = false;
  desktop_.StartTimer(window_, id_, period_);
}

void LightTimer::Ticked() {
  if (catchingUp_) {
    catchingUp_ = false;
    desktop_.StartTimer(window_, id_, period_);
  }
}

void LightTimer::Rest() {
  if (!window_) {
    return;
  }
  resting_ = true;
  catchingUp_ = false;
  desktop_.StopTimer(window_, id_);
}

void LightTimer::Wake() {
  if (!resting_ || !desktop_.Exists(window_)) {
    return;
  }
  resting_ = false;
  const platform::Milliseconds intoBeat = (desktop_.Now() - origin_) % period_;
  catchingUp_ = true;
  desktop_.StartTimer(window_, id_, period_ - intoBeat);
}

}  // namespace moxvale::shell
