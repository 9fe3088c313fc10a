#pragma once

// A decoded stream in its own format: interleaved float frames of its own
// channel count and rate, read from the start or from a frame sought to. The
// stream decoder resamples and spreads them to the device format.

#include <cstddef>
#include <cstdint>

namespace moxvale::playback::audio {

class PcmSource {
 public:
  virtual ~PcmSource() = default;

  int channels() const { return channels_; }
  int rate() const { return rate_; }
  std::int64_t frames() const { return frames_; }

  // Up to `frames` frames into `out` (frames x channels() floats); 0 at the
  // end or after an error the stream cannot go on from.
  virtual std::size_t Read(float* out, std::size_t frames) = 0;
  // Moves to a frame in [0, frames()]; false when the stream refuses.
  virtual bool Seek(std::int64_t frame) = 0;

 protected:
  void SetFormat(int channels, int rate, std::int64_t frames) {
    channels_ = channels;
    rate_ = rate;
    frames_ = frames;
  }

 private:
  int channels_ = 0;
  int rate_ = 0;
  std::int64_t frames_ = 0;
};

}  // namespace moxvale::playback::audio
