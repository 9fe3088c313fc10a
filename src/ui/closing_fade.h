#pragma once

// The closing fade of a window: a thread timer every 25 ms lowers the
// window's constant alpha by 16, from 255 through 239, 223, ... down to 15
// (fifteen steps), and the sixteenth tick, whose alpha would fall below 0,
// stops the timer and calls `done` instead of showing it.

#include <cstdint>
#include <functional>

#include "platform/event_loop.h"

namespace moxvale::ui {

class ClosingFade {
 public:
  static constexpr platform::Milliseconds kTick{25};
  static constexpr int kStep = 16;
  static constexpr int kStartAlpha = 255;

  // Shows one alpha of the fade (239 down to 15).
  using Step = std::function<void(std::uint8_t alpha)>;
  // Runs once, on the tick after the last step, after the timer stopped.
  using Done = std::function<void()>;

  explicit ClosingFade(platform::EventLoop& loop) : loop_(loop) {}
  ClosingFade(const ClosingFade&) = delete;
  ClosingFade& operator=(const ClosingFade&) = delete;

  // Starts from alpha 255. The timer's procedure holds `step` and `done`
  // (and what they hold) until the fade ends or is stopped, so an owner
  // that keeps itself alive through them outlives every tick.
  void Start(Step step, Done done);
  // Ends the fade where it is; `done` does not run. Nothing when it does
  // not run.
  void Stop();
  bool running() const { return timer_ != 0; }

 private:
  platform::EventLoop& loop_;
  platform::ThreadTimerId timer_ = 0;
  int alpha_ = kStartAlpha;
};

}  // namespace moxvale::ui
