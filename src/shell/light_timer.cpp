/*
 * Keeps a repeating timer on a fixed beat counted from the moment Start ran. Rest stops the timer,
 * and Wake restarts it with what is left of the current period; the first tick after a wake puts
 * the full period back.
 */
#include "shell/light_timer.h"

namespace moxvale::shell {

void LightTimer::Start(platform::EventLoop& loop, const platform::WindowSystem& windows,
                       platform::WindowHandle window, platform::TimerId id, platform::Milliseconds period) {
  loop_ = &loop;
  windows_ = &windows;
  window_ = window;
  id_ = id;
  period_ = period;
  origin_ = loop_->Now();
  resting_ = false;
  catchingUp_ = false;
  loop_->StartTimer(window_, id_, period_);
}

void LightTimer::Ticked() {
  if (catchingUp_) {
    catchingUp_ = false;
    loop_->StartTimer(window_, id_, period_);
  }
}

void LightTimer::Rest() {
  if (loop_ == nullptr) {
    return;
  }
  resting_ = true;
  catchingUp_ = false;
  loop_->StopTimer(window_, id_);
}

void LightTimer::Wake() {
  if (!resting_ || windows_ == nullptr || !windows_->Exists(window_)) {
    return;
  }
  resting_ = false;
  // With a 75 ms period and 160 ms since the origin, intoBeat is 10, so the next tick comes in 65
  // ms, at 225 ms.
  const platform::Milliseconds intoBeat = (loop_->Now() - origin_) % period_;
  catchingUp_ = true;
  loop_->StartTimer(window_, id_, period_ - intoBeat);
}

}  // namespace moxvale::shell
