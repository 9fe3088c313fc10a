#pragma once

// A desktop loop's timers: window timers keyed by (window, id) and thread
// timers with a procedure of their own. The queue only keeps due times; the
// loop asks for the next deadline, waits until then (or, on a virtual
// clock, jumps there) and fires what is due, one timer at a time, so a
// timer procedure may start or stop any timer.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/event_loop.h"

namespace moxvale::platform {

class TimerQueue {
 public:
  // What fell due: a window timer (window set) or a thread timer.
  struct Due {
    WindowHandle window;
    TimerId timer = 0;
    ThreadTimerId threadTimer = 0;
    std::shared_ptr<ThreadTimerProcedure> procedure;

    // Delivers the tick: the Timer message to the window, or the thread
    // timer's procedure.
    void Fire(EventLoop& loop) const;
  };

  // Starts the window timer, or restarts it with the new period.
  void Start(WindowHandle window, TimerId id, Milliseconds period, Milliseconds now);
  void Stop(WindowHandle window, TimerId id);
  bool Running(WindowHandle window, TimerId id) const;
  // Ends every timer of the window.
  void StopAll(WindowHandle window);

  ThreadTimerId StartThreadTimer(Milliseconds period, ThreadTimerProcedure procedure, Milliseconds now);
  void StopThreadTimer(ThreadTimerId id);

  // The earliest due time of all timers; nothing when none runs.
  std::optional<Milliseconds> NextDeadline() const;
  // Takes the earliest timer due at `now` or before (of equal due times,
  // the one started first) and schedules its next tick. A timer that fell
  // behind (the loop was blocked) ticks once and goes on one period from
  // now, rather than firing the missed ticks in a burst. A loop that moves
  // its clock to each deadline passes that deadline as `now`, and every
  // timer then keeps its own beat.
  std::optional<Due> TakeDue(Milliseconds now);

  std::size_t threadTimerCount() const { return threadTimers_.size(); }

 private:
  struct Entry {
    Milliseconds period{};
    Milliseconds due{};
    std::uint64_t order = 0;  // start order breaks ties between equal due times
  };
  Entry NewEntry(Milliseconds period, Milliseconds now);
  static void Reschedule(Entry& entry, Milliseconds now);

  std::uint64_t nextOrder_ = 0;
  ThreadTimerId nextThreadTimer_ = 1;
  std::map<std::pair<std::uint64_t, TimerId>, Entry> timers_;
  std::map<ThreadTimerId, std::pair<Entry, std::shared_ptr<ThreadTimerProcedure>>> threadTimers_;
};

}  // namespace moxvale::platform
