#pragma once

// SIGINT and SIGTERM end the program the orderly way: each becomes a Close
// posted to the message window, exactly as when the last window closes.
// The signal handler only writes a byte to a pipe; a small thread reads it
// and posts, since posting takes a lock that a signal handler must not.

#include <thread>

#include "platform/desktop.h"

namespace moxvale::app {

class TerminationSignals {
 public:
  // Installs the handlers. One object at a time per process.
  TerminationSignals(platform::Desktop& desktop, platform::WindowHandle target);
  // Restores the former handlers.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  void Watch(platform::Desktop& desktop, platform::WindowHandle target) const;

  int readEnd_ = -1;
  int writeEnd_ = -1;
  std::thread watcher_;
};

}  // namespace moxvale::app
