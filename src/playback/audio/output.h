#pragma once

// Where the mixer's frames go. The real output is the sound device; the
// manual output lets tests and benchmarks pull frames by hand, so every
// timeline of the library can be replayed without a clock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace moxvale::playback::audio {

class Output {
 public:
  // Fills the span with interleaved stereo frames at 44,100 Hz.
  using Render = std::function<void(std::span<float> frames)>;

  virtual ~Output() = default;

  // Starts calling `render` from the output's own thread (or from Pull for
  // the manual output). False when there is no device.
  virtual bool Open(Render render) = 0;
  // After Close returns, `render` is not running and is never called again.
  virtual void Close() = 0;
  // Frames the listener has heard so far, counted from Open: the frames
  // rendered minus those still queued in the device.
  virtual std::int64_t HeardFrames() const = 0;
};

// An output driven by hand. Pull renders frames in periods of at most
// kMaxPeriodFrames; a frame counts as heard once `latencyFrames` more frames
// have been pulled after it, as if the device queued that many.
class ManualOutput final : public Output {
 public:
  static constexpr std::size_t kMaxPeriodFrames = 1024;

  explicit ManualOutput(std::int64_t latencyFrames = 0, bool deviceAvailable = true)
      : latency_(latencyFrames), deviceAvailable_(deviceAvailable) {}

  bool Open(Render render) override;
  void Close() override;
  std::int64_t HeardFrames() const override;

  // Renders `frames` frames and returns them (interleaved stereo). The
  // returned span stays valid until the next Pull.
  std::span<const float> Pull(std::size_t frames);

 private:
  Render render_;
  std::int64_t latency_;
  bool deviceAvailable_;
  std::atomic<std::int64_t> rendered_{0};
  std::vector<float> buffer_;
};

}  // namespace moxvale::playback::audio
