/*
 * Drives ManualOutput by hand: Open keeps the render callback when a device is available, Pull
 * calls it in periods of at most kMaxPeriodFrames and counts them, and HeardFrames lags that count
 * by the latency.
 */
#include "playback/audio/output.h"

#include <algorithm>

namespace moxvale::playback::audio {

bool ManualOutput::Open(Render render) {
  if (!deviceAvailable_) {
    return false;
  }
  render_ = std::move(render);
  return true;
}

void ManualOutput::Close() {
  render_ = nullptr;
}

std::int64_t ManualOutput::HeardFrames() const {
  // With a latency of 256 and 100 frames pulled, 100 - 256 is below zero, so 0 frames count as
  // heard.
  return std::max<std::int64_t>(0, pulled_.load(std::memory_order_acquire) - latency_);
}

std::span<const float> ManualOutput::Pull(std::size_t frames) {
  // Before Open or after Close, Pull answers silence and counts nothing as pulled.
  if (!render_) {
    buffer_.assign(frames * 2, 0.0f);
    return buffer_;
  }
  buffer_.resize(frames * 2);  // the mixer writes every sample
  for (std::size_t done = 0; done < frames;) {
    const std::size_t period = std::min(kMaxPeriodFrames, frames - done);
    render_(std::span<float>(buffer_).subspan(done * 2, period * 2), kContinue);
    done += period;
    pulled_.fetch_add(static_cast<std::int64_t>(period), std::memory_order_acq_rel);
  }
  return buffer_;
}

}  // namespace moxvale::playback::audio
