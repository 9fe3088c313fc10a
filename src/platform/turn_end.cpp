#include "platform/turn_end.h"

#include <utility>

namespace moxvale::platform {

void TurnEnd::Add(std::function<void()> procedure) {
  if (depth_ == 0) {
    procedure();
    return;
  }
  queued_.push_back(std::move(procedure));
}

void TurnEnd::Close() {
  if (depth_ > 1) {
    --depth_;
    return;
  }
  // Still inside the turn while the procedures run: what they queue runs
  // in this same round.
  while (!queued_.empty()) {
    for (std::function<void()>& procedure : std::exchange(queued_, {})) {
      procedure();
    }
  }
  depth_ = 0;
}

}  // namespace moxvale::platform
