#pragma once

// What a desktop loop runs at the end of one turn (its input, posted
// messages and due timers handled, before it waits): the procedures queued
// with EventLoop::AtEndOfTurn during the turn, in the order they came.
// Outside a turn a procedure runs at once.

#include <functional>
#include <vector>

namespace moxvale::platform {

class TurnEnd {
 public:
  // Opens a turn for its lifetime; turns opened inside one (a nested loop)
  // are part of it. The outermost runs the queued procedures as it closes,
  // also those they queue.
  class Turn {
   public:
    explicit Turn(TurnEnd& end) : end_(end) { ++end_.depth_; }
    ~Turn() { end_.Close(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    TurnEnd& end_;
  };

  void Add(std::function<void()> procedure);
  bool inTurn() const { return depth_ > 0; }

 private:
  void Close();

  int depth_ = 0;
  std::vector<std::function<void()>> queued_;
};

}  // namespace moxvale::platform
