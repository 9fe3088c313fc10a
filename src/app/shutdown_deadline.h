#pragma once

// The bound on the orderly shutdown. Once armed (a termination signal, or
// the shutdown itself beginning), the process has a limited time to end by
// itself. When it has not (the user-interface thread stuck in a file system
// or a server that stopped answering), the keyboard lights are given back
// from the deadline's own thread and the process exits anyway. The wait
// runs on a thread of its own, so nothing the program waits on can hold it
// up.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace moxvale::app {

// How long the shutdown may take from its beginning.
inline constexpr std::chrono::milliseconds kShutdownLimit{2000};
// How long a termination signal may wait for the shutdown to begin:
// start-up may still be running (the loop acts on the signal only then,
// and a loaded machine takes seconds), or the user-interface thread may be
// stuck and never begin it.
inline constexpr std::chrono::milliseconds kSignalLimit{10000};

class ShutdownDeadline {
 public:
  using Clock = std::chrono::steady_clock;
  // Ends the process with this code, without running destructors.
  using ExitProcess = std::function<void(int code)>;

  explicit ShutdownDeadline(ExitProcess exitProcess = {});
  // The process ended in time: the deadline is called off.
  ~ShutdownDeadline();
  ShutdownDeadline(const ShutdownDeadline&) = delete;
  ShutdownDeadline& operator=(const ShutdownDeadline&) = delete;

  // What gives the lights back should the deadline pass; it must work from
  // any thread. Any thread.
  void SetRescue(std::function<void()> rescue);
  // The process must end within `limit` from now, or sooner when an
  // earlier call said so. Any thread.
  void Arm(std::chrono::milliseconds limit);
  // The process must end within `limit` from now, whatever was said before:
  // the shutdown has begun, and gets its own time. Any thread.
  void Rearm(std::chrono::milliseconds limit);
  // When the process must have ended; max() while not armed.
  Clock::time_point Deadline() const;

 private:
  void Wait();

  const ExitProcess exitProcess_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point deadline_ = Clock::time_point::max();
  bool calledOff_ = false;
  std::function<void()> rescue_;
  std::thread thread_;
};

}  // namespace moxvale::app
