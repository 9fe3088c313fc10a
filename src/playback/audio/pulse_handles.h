#pragma once

// Owners for what the PulseAudio client library hands out, so every path out
// of a function gives back what it took: the threaded loop's lock, the
// context, the stream, property lists and operations.

#include <pulse/pulseaudio.h>

#include <memory>

namespace moxvale::playback::audio::pulse {

// Holds the threaded event loop's lock for its lifetime.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }

 private:
  pa_threaded_mainloop* loop_;
};

// A context or stream is let go with its callbacks cleared first, so nothing
// calls back into an owner that is going, then disconnected and unreferenced.
// Both under the loop's lock.
struct ContextRelease {
  void operator()(pa_context* context) const {
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};
struct StreamRelease {
  void operator()(pa_stream* stream) const {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }
};
struct ProplistFree {
  void operator()(pa_proplist* props) const { pa_proplist_free(props); }
};
struct OperationUnref {
  void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

using ContextPtr = std::unique_ptr<pa_context, ContextRelease>;
using StreamPtr = std::unique_ptr<pa_stream, StreamRelease>;
using ProplistPtr = std::unique_ptr<pa_proplist, ProplistFree>;
// The program never waits for an operation: it is let go at once.
using OperationPtr = std::unique_ptr<pa_operation, OperationUnref>;

}  // namespace moxvale::playback::audio::pulse
