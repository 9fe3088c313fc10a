// The timer queue both desktops run on: due order, restarts, late timers
// and thread timers.

#include "platform/timer_queue.h"

#include <gtest/gtest.h>

namespace moxvale::platform {
namespace {

using std::chrono::milliseconds;

TEST(TimerQueueTest, FiresInDueOrderAndRestartReplacesThePeriod) {
  TimerQueue queue;
  const WindowHandle window{1};
  queue.Start(window, 7, milliseconds(30), milliseconds(0));
  queue.Start(window, 8, milliseconds(20), milliseconds(0));
  queue.Start(window, 7, milliseconds(50), milliseconds(0));  // replaces the 30 ms timer
  EXPECT_EQ(queue.NextDeadline(), milliseconds(20));
  EXPECT_FALSE(queue.TakeDue(milliseconds(19)));
  const auto first = queue.TakeDue(milliseconds(50));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->timer, 8u);  // due at 20
  const auto second = queue.TakeDue(milliseconds(50));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->timer, 7u);  // due at 50, after the restart
  EXPECT_FALSE(queue.TakeDue(milliseconds(50)));
  EXPECT_EQ(queue.NextDeadline(), milliseconds(70));  // 8 fell behind: one period after now
}

TEST(TimerQueueTest, LateTimerTicksOnceAndStopAllEndsAWindowsTimers) {
  TimerQueue queue;
  queue.Start(WindowHandle{1}, 1, milliseconds(10), milliseconds(0));
  queue.Start(WindowHandle{2}, 1, milliseconds(10), milliseconds(0));
  int fired = 0;
  while (queue.TakeDue(milliseconds(100))) {
    ++fired;
  }
  EXPECT_EQ(fired, 2);  // one tick each, not ten
  queue.StopAll(WindowHandle{1});
  EXPECT_FALSE(queue.Running(WindowHandle{1}, 1));
  EXPECT_TRUE(queue.Running(WindowHandle{2}, 1));
}

TEST(TimerQueueTest, ThreadTimersCarryTheirProcedureAndFreshIds) {
  TimerQueue queue;
  int calls = 0;
  const ThreadTimerId a = queue.StartThreadTimer(
      milliseconds(5), [&](ThreadTimerId) { ++calls; }, milliseconds(0));
  const ThreadTimerId b = queue.StartThreadTimer(
      milliseconds(5), [](ThreadTimerId) {}, milliseconds(0));
  EXPECT_NE(a, b);
  queue.StopThreadTimer(b);
  const auto due = queue.TakeDue(milliseconds(5));
  ASSERT_TRUE(due);
  EXPECT_EQ(due->threadTimer, a);
  (*due->procedure)(due->threadTimer);
  EXPECT_EQ(calls, 1);
  queue.StopThreadTimer(a);
  EXPECT_FALSE(queue.NextDeadline());
}

}  // namespace
}  // namespace moxvale::platform
