#pragma once

// The desktop's event loop: it runs on the user-interface thread, delivers
// posted and sent messages to the windows' procedures, runs the timers and
// keeps the clock. Every operation runs on that thread except Post, which
// any thread may call. Window procedures and timer procedures run on the
// loop's thread.

#include <functional>

#include "platform/message.h"

namespace moxvale::platform {

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // A monotonic clock.
  virtual Milliseconds Now() const = 0;
  // Runs the loop until Quit; returns Quit's exit code.
  virtual int Run() = 0;
  // Makes Run return with this code once the current message is handled.
  virtual void Quit(int exitCode) = 0;
  // Blocks the user-interface thread: no message, timer or input is
  // handled meanwhile.
  virtual void SleepUiThread(Milliseconds duration) = 0;

  // Runs `procedure` once at the end of the current turn of the loop: after
  // the input, posted messages and due timers the turn handles, before the
  // loop waits. What windows present during one turn so goes out together.
  // Outside a turn (before Run, or a call from a test) it runs at once, as
  // it does by default.
  virtual void AtEndOfTurn(std::function<void()> procedure) { procedure(); }

  // Queues a message for the window and wakes the loop. Any thread may call
  // it. A message whose window is gone when its turn comes is dropped.
  virtual void Post(WindowHandle window, const Message& message) = 0;
  // Hands a message to the window's procedure at once and returns its
  // answer; 0 when the window does not exist.
  virtual MessageResult Send(WindowHandle window, const Message& message) = 0;

  // Starts the window timer (window, id), or restarts it with this period
  // when it runs. Its ticks arrive as MessageId::Timer. Destroying the
  // window stops its timers.
  virtual void StartTimer(WindowHandle window, TimerId id, Milliseconds period) = 0;
  virtual void StopTimer(WindowHandle window, TimerId id) = 0;
  // A timer of no window: its procedure runs on every tick until stopped.
  virtual ThreadTimerId StartThreadTimer(Milliseconds period, ThreadTimerProcedure procedure) = 0;
  virtual void StopThreadTimer(ThreadTimerId id) = 0;
};

}  // namespace moxvale::platform
