#include "shutdown_deadline.h"

#include <unistd.h>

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

ShutdownDeadline::ShutdownDeadline(std::chrono::milliseconds limit, ExitProcess exitProcess)
    : limit_(limit), exitProcess_(exitProcess ? std::move(exitProcess) : ExitProcess(ExitNow)) {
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

void ShutdownDeadline::Arm() {
  {
    const std::lock_guard lock(mutex_);
    armed_ = true;
  }
  changed_.notify_all();
}

void ShutdownDeadline::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return armed_ || calledOff_; });
  if (changed_.wait_for(lock, limit_, [this] { return calledOff_; })) {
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
  std::fprintf(stderr, "moxvale2: the shutdown did not end within %lld ms; exiting anyway\n",
               static_cast<long long>(limit_.count()));
  exitProcess_(0);
}

}  // namespace moxvale::app
