/*
 * Window timers and thread timers live in two maps of entries holding a period, the next due time
 * and a start order. NextDeadline scans both maps for the smallest due time. TakeDue scans both
 * for the earliest entry due by `now`, breaking ties by start order, and reschedules it before
 * handing it out. Fire then turns the handed-out Due into either a Timer message sent through the
 * loop or a call of the shared thread-timer procedure.
 */
#include "platform/timer_queue.h"

#include <algorithm>

namespace moxvale::platform {

void TimerQueue::Due::Fire(EventLoop& loop) const {
  // A handle that tests true marks a window timer; for thread timers TakeDue leaves it empty and
  // fills `procedure` instead.
  if (window) {
    loop.Send(window, Message(MessageId::Timer, timer));
  } else {
    (*procedure)(threadTimer);
  }
}

TimerQueue::Entry TimerQueue::NewEntry(Milliseconds period, Milliseconds now) {
  // A period below one millisecond would tick forever at one instant.
  const Milliseconds safePeriod = std::max(period, Milliseconds(1));
  // nextOrder_ grows with every start and restart, so a restarted timer ranks after timers started
  // earlier when due times tie.
  return Entry{safePeriod, now + safePeriod, nextOrder_++};
}

void TimerQueue::Reschedule(Entry& entry, Milliseconds now) {
  // Example with period 10 and due 100: at now 105 the next due is 110; at now 135, 110 is already
  // behind, so it becomes 145.
  entry.due += entry.period;
  if (entry.due <= now) {
    entry.due = now + entry.period;
  }
}

void TimerQueue::Start(WindowHandle window, TimerId id, Milliseconds period, Milliseconds now) {
  timers_[{window.value, id}] = NewEntry(period, now);
}

void TimerQueue::Stop(WindowHandle window, TimerId id) {
  timers_.erase({window.value, id});
}

bool TimerQueue::Running(WindowHandle window, TimerId id) const {
  return timers_.contains({window.value, id});
}

void TimerQueue::StopAll(WindowHandle window) {
  std::erase_if(timers_, [&](const auto& item) { return item.first.first == window.value; });
}

ThreadTimerId TimerQueue::StartThreadTimer(Milliseconds period, ThreadTimerProcedure procedure,
                                           Milliseconds now) {
  const ThreadTimerId id = nextThreadTimer_++;
  // The procedure is held through a shared_ptr, so a Due already taken keeps it alive even when
  // the procedure stops its own timer while it runs.
  threadTimers_[id] = {NewEntry(period, now), std::make_shared<ThreadTimerProcedure>(std::move(procedure))};
  return id;
}

void TimerQueue::StopThreadTimer(ThreadTimerId id) {
  threadTimers_.erase(id);
}

std::optional<Milliseconds> TimerQueue::NextDeadline() const {
  std::optional<Milliseconds> next;
  for (const auto& [key, entry] : timers_) {
    next = next ? std::min(*next, entry.due) : entry.due;
  }
  for (const auto& [id, item] : threadTimers_) {
    next = next ? std::min(*next, item.first.due) : item.first.due;
  }
  return next;
}

std::optional<TimerQueue::Due> TimerQueue::TakeDue(Milliseconds now) {
  const auto earlier = [](const Entry& a, const Entry& b) {
    return std::pair(a.due, a.order) < std::pair(b.due, b.order);
  };
  Entry* best = nullptr;
  Due due;
  for (auto& [key, entry] : timers_) {
    if (entry.due <= now && (best == nullptr || earlier(entry, *best))) {
      best = &entry;
      due = Due{WindowHandle{key.first}, key.second, 0, nullptr};
    }
  }
  for (auto& [id, item] : threadTimers_) {
    if (item.first.due <= now && (best == nullptr || earlier(item.first, *best))) {
      best = &item.first;
      due = Due{{}, 0, id, item.second};
    }
  }
  if (best == nullptr) {
    return std::nullopt;
  }
  // Rescheduled before returning, while `best` still points into the map, so a restart or stop
  // done by Fire later overrides this step.
  Reschedule(*best, now);
  return due;
}

}  // namespace moxvale::platform
