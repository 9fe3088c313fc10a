#pragma once

// SIGINT and SIGTERM end the program the orderly way: each becomes a Close
// posted to the message window, exactly as when the last window closes.
// They are captured first thing in main, so one that arrives during
// start-up waits for the loop instead of killing the process half set up.
// The signal handler only writes a byte to a pipe; a small thread reads it
// and posts, since posting takes a lock that a signal handler must not.

#include <functional>
#include <mutex>
#include <thread>

#include "platform/event_loop.h"
#include "system/unique_fd.h"

namespace moxvale::app {

class TerminationSignals {
 public:
  // Installs the handlers. `onSignal` runs on the watcher thread at every
  // signal, at once, even before PostTo (the shutdown's deadline starts
  // there). One object at a time per process.
  explicit TerminationSignals(std::function<void()> onSignal = {});
  // Restores the former handlers.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // From now on every signal posts Close to `target`; one that came before
  // is posted now.
  void PostTo(platform::EventLoop& loop, platform::WindowHandle target);
  // The loop has ended: signals no longer post (the desktop may go).
  void StopPosting();

 private:
  void Watch();
  void PostClose();  // requires mutex_

  system::UniqueFd readEnd_;
  system::UniqueFd writeEnd_;
  const std::function<void()> onSignal_;
  std::mutex mutex_;
  platform::EventLoop* loop_ = nullptr;  // guarded by mutex_
  platform::WindowHandle target_;        // guarded by mutex_
  bool pending_ = false;                 // a signal came before PostTo
  std::thread watcher_;
};

}  // namespace moxvale::app
