#pragma once

// Where the mixer's frames go. The real outputs are the sound server (or the
// sound device); the manual output lets tests and benchmarks pull frames by
// hand, so every timeline of the library can be replayed without a clock.
//
// Frames are numbered from the output's Open ("device frames"). An output
// with a deep buffer can take back frames it queued but nobody has heard yet:
// the mixer then renders again from a frame just after the heard one, so a
// pause, a seek or a volume change is heard at once however deep the buffer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace moxvale::playback::audio {

class Output {
 public:
  // The render call's `restartAt` when the output simply wants the frames
  // that follow the ones it has.
  static constexpr std::int64_t kContinue = -1;

  // Fills the span with interleaved stereo frames at 44,100 Hz and answers
  // the device frame of its first frame: the frame after the last one
  // rendered, or an earlier one when the mixer took frames back since. A
  // `restartAt` other than kContinue asks the mixer to go back to that frame
  // first (a new stream after the sound server was lost).
  using Render = std::function<std::int64_t(std::span<float> frames, std::int64_t restartAt)>;

  virtual ~Output() = default;

  // Starts calling `render` from the output's own thread (or from Pull for
  // the manual output). False when there is no device.
  virtual bool Open(Render render) = 0;
  // After Close returns, `render` is not running and is never called again.
  virtual void Close() = 0;
  // Device frames the listener has heard so far: never more than rendered,
  // never less than before.
  virtual std::int64_t HeardFrames() const = 0;

  // How many frames after the heard one are already out of reach (in the
  // server's hands); frames after those may be rendered again. -1 when the
  // output cannot take back anything it was given.
  virtual std::int64_t RewindMargin() const { return -1; }
  // Called after every change to what is heard, with no library lock held.
  // `takenBack`: the mixer took frames back; the output renders what
  // replaces them at once instead of waiting for the device to ask.
  // `playing`: whether any channel plays; an output may stop asking for
  // frames (and let the server sleep) while none does.
  virtual void Changed(bool /*takenBack*/, bool /*playing*/) {}
  // Names the track now playing where the desktop lists what plays.
  virtual void DescribeTrack(const std::string& /*title*/, const std::string& /*artist*/) {}
  // True for an output pulled by hand: before each render the mixer lets the
  // decoding thread fill every channel it can, so the frames a test pulls do
  // not depend on how the threads were scheduled. A real output never waits.
  virtual bool WaitsForDecoding() const { return false; }
};

// An output driven by hand. Pull renders frames in periods of at most
// kMaxPeriodFrames; a frame counts as heard once `latencyFrames` more frames
// have been pulled after it, as if the device queued that many. With a
// `rewindMargin` of 0 or more it behaves like a server buffer: what lies more
// than that many frames after the heard one can be taken back. Unless told
// otherwise (`waitForDecoding` false, as a real output), each render first
// waits until the decoding thread has filled what it can.
class ManualOutput final : public Output {
 public:
  static constexpr std::size_t kMaxPeriodFrames = 1024;

  explicit ManualOutput(std::int64_t latencyFrames = 0, bool deviceAvailable = true,
                        std::int64_t rewindMargin = -1, bool waitForDecoding = true)
      : latency_(latencyFrames),
        deviceAvailable_(deviceAvailable),
        rewindMargin_(rewindMargin),
        waitForDecoding_(waitForDecoding) {}

  bool Open(Render render) override;
  void Close() override;
  std::int64_t HeardFrames() const override;
  std::int64_t RewindMargin() const override { return rewindMargin_; }
  bool WaitsForDecoding() const override { return waitForDecoding_.load(); }
  void SetWaitsForDecoding(bool wait) { waitForDecoding_.store(wait); }

  // Renders `frames` frames and returns them (interleaved stereo). The
  // returned span stays valid until the next Pull.
  std::span<const float> Pull(std::size_t frames);

 private:
  Render render_;
  std::int64_t latency_;
  bool deviceAvailable_;
  std::int64_t rewindMargin_;
  std::atomic<bool> waitForDecoding_;
  std::atomic<std::int64_t> pulled_{0};
  std::vector<float> buffer_;
};

}  // namespace moxvale::playback::audio
