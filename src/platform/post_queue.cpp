/*
 * Posted messages wait in a deque behind one mutex: Push appends without payload and wakes every
 * waiter, Pop hands out the oldest, and WaitForMessage sleeps on the condition until the deque
 * holds something or the timeout passes.
 */
#include "platform/post_queue.h"

namespace moxvale::platform {

void PostQueue::Push(WindowHandle window, const Message& message) {
  {
    const std::lock_guard lock(mutex_);
    messages_.push_back({window, message.WithoutPayload()});
  }
  // Notified after the lock is released, so a woken waiter need not block on the mutex again.
  pushed_.notify_all();
}

std::optional<PostQueue::Posted> PostQueue::Pop() {
  const std::lock_guard lock(mutex_);
  if (messages_.empty()) {
    return std::nullopt;
  }
  Posted next = messages_.front();
  messages_.pop_front();
  return next;
}

std::size_t PostQueue::size() const {
  const std::lock_guard lock(mutex_);
  return messages_.size();
}

bool PostQueue::WaitForMessage(Milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return pushed_.wait_for(lock, timeout, [&] { return !messages_.empty(); });
}

}  // namespace moxvale::platform
