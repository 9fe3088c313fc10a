#include "app/shutdown_deadline.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <utility>

namespace moxvale::app {

namespace {

// Giving the lights back talks to the display server, which may be the
// very thing that hangs: it gets this long, then the process goes anyway.
constexpr std::chrono::milliseconds kRescueLimit{500};

void ExitNow(int code) {
  std::fflush(stderr);
  _exit(code);
}

}  // namespace

ShutdownDeadline::ShutdownDeadline(ExitProcess exitProcess)
    : exitProcess_(exitProcess ? std::move(exitProcess) : ExitProcess(ExitNow)) {
  thread_ = std::thread([this] { Wait(); });
}

ShutdownDeadline::~ShutdownDeadline() {
  {
    const std::lock_guard lock(mutex_);
    calledOff_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ShutdownDeadline::SetRescue(std::function<void()> rescue) {
  const std::lock_guard lock(mutex_);
  rescue_ = std::move(rescue);
}

void ShutdownDeadline::Arm(std::chrono::milliseconds limit) {
  {
    const std::lock_guard lock(mutex_);
    deadline_ = std::min(deadline_, Clock::now() + limit);
  }
  changed_.notify_all();
}

void ShutdownDeadline::Rearm(std::chrono::milliseconds limit) {
  {
    const std::lock_guard lock(mutex_);
    deadline_ = Clock::now() + limit;
  }
  changed_.notify_all();
}

ShutdownDeadline::Clock::time_point ShutdownDeadline::Deadline() const {
  const std::lock_guard lock(mutex_);
  return deadline_;
}

void ShutdownDeadline::Wait() {
  std::unique_lock lock(mutex_);
  // Each change of the deadline wakes the wait.
  while (!calledOff_ && Clock::now() < deadline_) {
    if (deadline_ == Clock::time_point::max()) {
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, deadline_);
    }
  }
  if (calledOff_) {
    return;
  }
  std::function<void()> rescue = std::move(rescue_);
  lock.unlock();
  if (rescue) {
    // On a thread of its own, so a rescue that hangs too cannot keep the
    // process alive; the exit ends that thread with everything else.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([rescue = std::move(rescue), done] {
      rescue();
      done->set_value();
    }).detach();
    finished.wait_for(kRescueLimit);
  }
  std::fputs("moxvale2: the shutdown did not end in time; exiting anyway\n", stderr);
  exitProcess_(0);
}

}  // namespace moxvale::app
