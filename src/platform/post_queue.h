#pragma once

// The messages posted to a desktop's windows, waiting for its loop. Any
// thread may post; the loop's thread takes them out first in first out.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/event_loop.h"

namespace moxvale::platform {

class PostQueue {
 public:
  struct Posted {
    WindowHandle window;
    Message message;
  };

  // Queues the message without its payload.
  void Push(WindowHandle window, const Message& message);
  // The oldest message; nothing when the queue is empty.
  std::optional<Posted> Pop();
  std::size_t size() const;
  // Waits until a message is queued; false after `timeout`.
  bool WaitForMessage(Milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable pushed_;
  std::deque<Posted> messages_;
};

}  // namespace moxvale::platform
