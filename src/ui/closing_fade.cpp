/*
 * Runs the fade on a loop thread timer; timer_ doubles as the running flag, so Stop and a restart
 * never leave two timers.
 */
#include "ui/closing_fade.h"

#include <utility>

namespace moxvale::ui {

void ClosingFade::Start(Step step, Done done) {
  Stop();
  alpha_ = kStartAlpha;
  timer_ = loop_.StartThreadTimer(
      kTick, [this, step = std::move(step), done = std::move(done)](platform::ThreadTimerId id) {
        // The first tick already lowers the alpha to 239, so step never sees 255.
        alpha_ -= kStep;
        if (alpha_ >= 0) {
          step(static_cast<std::uint8_t>(alpha_));
          return;
        }
        loop_.StopThreadTimer(id);
        timer_ = 0;
        // Last: `done` may end the owner of this fade.
        done();
      });
}

void ClosingFade::Stop() {
  if (timer_ != 0) {
    loop_.StopThreadTimer(std::exchange(timer_, 0));
  }
}

}  // namespace moxvale::ui
