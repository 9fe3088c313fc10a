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

inline constexpr std::chrono::milliseconds kShutdownLimit{2000};

class ShutdownDeadline {
 public:
  // Ends the process with this code, without running destructors.
  using ExitProcess = std::function<void(int code)>;

  explicit ShutdownDeadline(std::chrono::milliseconds limit = kShutdownLimit, ExitProcess exitProcess = {});
  // The process ended in time: the deadline is called off.
  ~ShutdownDeadline();
  ShutdownDeadline(const ShutdownDeadline&) = delete;
  ShutdownDeadline& operator=(const ShutdownDeadline&) = delete;

  // What gives the lights back should the deadline pass; it must work from
  // any thread. Any thread.
  void SetRescue(std::function<void()> rescue);
  // Starts the count; later calls do nothing. Any thread.
  void Arm();

 private:
  void Wait();

  const std::chrono::milliseconds limit_;
  const ExitProcess exitProcess_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool calledOff_ = false;
  std::function<void()> rescue_;
  std::thread thread_;
};

}  // namespace moxvale::app
