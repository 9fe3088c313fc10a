#pragma once

// One channel's timeline: the frames it decoded, in a ring, and the runs of
// them the mixer put at which device frames. The runs map the output's heard
// count back to the channel (its position, and the frames the spectrum
// reads); cutting them takes back frames nobody heard yet, which the mixer
// then renders again from the ring. Not thread-safe: the channel table's
// lock guards it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "playback/audio/decoder.h"

namespace moxvale::playback::audio {

// Power of two, above any output's buffer plus one FFT window plus what the
// decoding thread keeps ahead.
inline constexpr std::size_t kRingFrames = 65536;

class ChannelTimeline {
 public:
  // A run of frames the mixer took from the channel: `count` frames from
  // channel frame `position`, mixed at device frame `deviceFrame`, kept in the
  // ring from index `ring`.
  struct Segment {
    std::int64_t deviceFrame;
    std::int64_t position;
    std::int64_t count;
    std::int64_t ring;
  };
  // A volume slide over the channel's own frames: from `from` at ring index
  // `start` to `volume` at start + duration.
  struct Slide {
    float from = 0.0f;
    std::int64_t start = 0;
    std::int64_t duration = 0;  // 0: no slide
  };

  // Starts over at channel frame `frame` (a seek, a restart): nothing is
  // decoded or mixed from there yet.
  void Reset(std::int64_t frame);
  // True when the timeline already starts at `frame` with nothing of it
  // mixed (a channel just opened, or already sent there).
  bool StartsAt(std::int64_t frame) const {
    return segmentCount_ == 0 && mixed == baseRing_ && basePosition_ == frame && endDeviceFrame < 0 && !ended;
  }
  // True once the listener has heard the last frame.
  bool EndHeard(std::int64_t heard) const {
    return ended || (endDeviceFrame >= 0 && heard >= endDeviceFrame);
  }

  // The channel frame and ring index reached by the listener.
  std::pair<std::int64_t, std::int64_t> Heard(std::int64_t heard) const;
  // Frames that may be decoded into the ring without overwriting one the
  // listener heard within the last FFT window, or one still to be mixed.
  std::int64_t Room(std::int64_t heard) const;

  // Appends decoded frames (stereo) at `decoded`.
  void AddDecoded(std::span<const float> stereo);
  // Mixes `frames` decoded frames, from `mixed` on, into `out` times the
  // volume, and records them as played at `deviceFrame`.
  void MixInto(float* out, std::size_t frames, std::int64_t deviceFrame);
  // Forgets what was mixed from device frame `frame` on; those frames are
  // mixed again next.
  void TakeBack(std::int64_t frame);

  float VolumeAt(std::int64_t index) const;
  // The mono frames before ring index `end`, oldest first (silence before the
  // first), for the spectrum.
  void CopyMono(std::int64_t end, std::span<float> mono) const;

  // Ring indices: frames before `mixed` went into the mix; those from `mixed`
  // to `decoded` are decoded and still to be mixed (ahead, or taken back).
  // `decodedPosition` is the channel frame at `decoded`.
  std::int64_t mixed = 0;
  std::int64_t decoded = 0;
  std::int64_t decodedPosition = 0;
  float volume = 1.0f;  // the target of a running slide
  Slide slide;
  std::int64_t endDeviceFrame = -1;  // device frame just after the last one, once mixed
  bool ended = false;                // the end has been heard

 private:
  static constexpr std::size_t kSegments = 32;

  void AddSegment(const Segment& segment);

  std::array<Segment, kSegments> segments_{};
  std::size_t segmentCount_ = 0;  // the newest is segments_[(segmentHead_ - 1) % kSegments]
  std::size_t segmentHead_ = 0;
  std::int64_t basePosition_ = 0;  // the position until a segment is heard
  std::int64_t baseRing_ = 0;
  std::array<float, kRingFrames * kDeviceChannels> ring_{};  // stereo, before volume
};

}  // namespace moxvale::playback::audio
