// The bound on the shutdown, on its own thread and the real clock (it exists
// for when the user-interface thread is stuck, so no virtual clock can
// drive it): short limits keep the waits small.

#include "app/shutdown_deadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace moxvale::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ShutdownDeadline, PassingItGivesTheLightsBackThenExitsZeroWithOneLine) {
  std::vector<std::string> order;
  std::mutex orderMutex;
  std::promise<int> exited;
  const auto armed = Clock::now();
  ::testing::internal::CaptureStderr();
  {
    ShutdownDeadline deadline([&](int code) {
      const std::lock_guard lock(orderMutex);
      order.push_back("exit");
      exited.set_value(code);
    });
    deadline.SetRescue([&] {
      const std::lock_guard lock(orderMutex);
      order.push_back("rescue");
    });
    deadline.Arm(10s);
    deadline.Arm(30ms);  // the earlier bound holds
    deadline.Arm(10s);   // a later one does not move it
    std::future<int> code = exited.get_future();
    ASSERT_EQ(code.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(code.get(), 0);
    EXPECT_GE(Clock::now() - armed, 30ms);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "moxvale2: the shutdown did not end in time; exiting anyway\n");
  EXPECT_EQ(order, (std::vector<std::string>{"rescue", "exit"}));
}

// A signal's bound counts from its arrival and the earliest holds; the
// shutdown, once it begins, gets its own time whatever came before.
TEST(ShutdownDeadline, ArmKeepsTheEarliestBoundRearmReplacesIt) {
  ShutdownDeadline deadline([](int) {});
  const auto start = Clock::now();
  deadline.Arm(60s);
  deadline.Arm(120s);
  EXPECT_LE(deadline.Deadline(), Clock::now() + 60s);
  deadline.Rearm(300s);
  EXPECT_GE(deadline.Deadline(), start + 300s);
}

TEST(ShutdownDeadline, AProcessThatEndsInTimeCallsItOff) {
  std::atomic<bool> exited{false};
  std::atomic<bool> rescued{false};
  for (const bool arm : {false, true}) {
    ShutdownDeadline deadline([&](int) { exited = true; });
    deadline.SetRescue([&] { rescued = true; });
    if (arm) {
      deadline.Arm(10s);
    }
  }
  EXPECT_FALSE(exited);
  EXPECT_FALSE(rescued);
}

// The rescue talks to the display server, which may be what hangs: the
// process exits after a bounded wait for it all the same.
TEST(ShutdownDeadline, ARescueThatHangsDoesNotHoldTheExit) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<int> exited;
  ::testing::internal::CaptureStderr();
  {
    ShutdownDeadline deadline([&](int code) { exited.set_value(code); });
    deadline.SetRescue([released] { released.wait(); });
    deadline.Arm(10ms);
    ASSERT_EQ(exited.get_future().wait_for(10s), std::future_status::ready);
  }
  ::testing::internal::GetCapturedStderr();
  release.set_value();
}

}  // namespace
}  // namespace moxvale::app
