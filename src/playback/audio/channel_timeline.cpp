/*
 * Keeps one channel's ring of decoded frames and a bounded history of the runs mixed from it.
 * MixInto reads the ring from mixed and records a segment. Heard walks those segments to turn a
 * device frame into a channel frame and ring index, which Room, TakeBack and CopyMono rely on.
 * TakeBack trims segments and rewinds mixed, so those frames are mixed again.
 */
#include "playback/audio/channel_timeline.h"

#include <algorithm>

#include "playback/audio/fft.h"

namespace moxvale::playback::audio {

void ChannelTimeline::Reset(std::int64_t frame) {
  segmentCount_ = 0;
  basePosition_ = frame;
  // Decoding restarts at the last mixed ring slot; with no segments left, Heard returns this base.
  baseRing_ = mixed;
  decoded = mixed;
  decodedPosition = frame;
  endDeviceFrame = -1;
  ended = false;
}

std::pair<std::int64_t, std::int64_t> ChannelTimeline::Heard(std::int64_t heard) const {
  for (std::size_t i = 0; i < segmentCount_; ++i) {
    // Walks newest first, and a segment that heard reaches past stops at its last frame:
    // deviceFrame 1000, position 500, count 256 and ring 700, with heard at 1100, give 600 and
    // 800.
    const Segment& s = segments_[(segmentHead_ + kSegments - 1 - i) % kSegments];
    if (s.deviceFrame <= heard) {
      const std::int64_t into = std::min(s.count, heard - s.deviceFrame);
      return {s.position + into, s.ring + into};
    }
  }
  return {basePosition_, baseRing_};
}

std::int64_t ChannelTimeline::Room(std::int64_t heard) const {
  // With heard at ring 10000 and decoded at 60000, this is 10000 − kFftFrames + 65536 − 60000.
  return Heard(heard).second - static_cast<std::int64_t>(kFftFrames) +
         static_cast<std::int64_t>(kRingFrames) - decoded;
}

void ChannelTimeline::AddDecoded(std::span<const float> stereo) {
  // The start slot is taken before decoded advances. A run crossing the ring's end splits, so 100
  // frames at 65500 fill 36 slots there and 64 from 0.
  auto index = static_cast<std::size_t>(decoded) % kRingFrames;
  decoded += static_cast<std::int64_t>(stereo.size() / kDeviceChannels);
  while (!stereo.empty()) {
    const std::size_t run = std::min(stereo.size(), (kRingFrames - index) * kDeviceChannels);
    std::copy_n(stereo.data(), run, ring_.data() + index * kDeviceChannels);
    stereo = stereo.subspan(run);
    index = 0;
  }
}

void ChannelTimeline::AddSegment(const Segment& segment) {
  if (segmentCount_ > 0) {
    Segment& last = segments_[(segmentHead_ + kSegments - 1) % kSegments];
    if (last.deviceFrame + last.count == segment.deviceFrame &&
        last.position + last.count == segment.position && last.ring + last.count == segment.ring) {
      last.count += segment.count;
      return;
    }
  }
  segments_[segmentHead_] = segment;
  segmentHead_ = (segmentHead_ + 1) % kSegments;
  // When all 32 slots are held, the oldest segment is overwritten.
  segmentCount_ = std::min(segmentCount_ + 1, kSegments);
}

void ChannelTimeline::TakeBack(std::int64_t frame) {
  while (segmentCount_ > 0) {
    Segment& last = segments_[(segmentHead_ + kSegments - 1) % kSegments];
    if (last.deviceFrame < frame) {
      // A run straddling the cut is shortened: from 1000 with 500 frames, a cut at 1200 keeps 200.
      last.count = std::min(last.count, frame - last.deviceFrame);
      break;
    }
    segmentHead_ = (segmentHead_ + kSegments - 1) % kSegments;
    --segmentCount_;
  }
  mixed = Heard(frame).second;
  if (endDeviceFrame >= frame) {
    endDeviceFrame = -1;
  }
}

float ChannelTimeline::VolumeAt(std::int64_t index) const {
  if (slide.duration == 0 || index >= slide.start + slide.duration) {
    return volume;
  }
  if (index <= slide.start) {
    return slide.from;
  }
  const float t = static_cast<float>(index - slide.start) / static_cast<float>(slide.duration);
  // Sliding from 0.2 to 1.0 over 200 frames from 100, index 200 gives 0.6.
  return slide.from + (volume - slide.from) * t;
}

void ChannelTimeline::MixInto(float* __restrict out, std::size_t frames, std::int64_t deviceFrame) {
  // The channel frame at mixed: with decodedPosition 5000, decoded 3000 and mixed 2800, this gives
  // 4800.
  const std::int64_t position = decodedPosition - (decoded - mixed);
  AddSegment({deviceFrame, position, static_cast<std::int64_t>(frames), mixed});
  std::int64_t index = mixed;
  mixed += static_cast<std::int64_t>(frames);
  while (frames > 0) {
    const auto at = static_cast<std::size_t>(index) % kRingFrames;
    const std::size_t run = std::min(frames, kRingFrames - at);
    const float* __restrict in = ring_.data() + at * kDeviceChannels;
    if (slide.duration == 0 || index >= slide.start + slide.duration) {
      const float v = volume;
      for (std::size_t i = 0; i < run * kDeviceChannels; ++i) {
        out[i] += in[i] * v;
      }
    } else {
      for (std::size_t i = 0; i < run; ++i) {
        const float v = VolumeAt(index + static_cast<std::int64_t>(i));
        out[2 * i] += in[2 * i] * v;
        out[2 * i + 1] += in[2 * i + 1] * v;
      }
    }
    out += run * kDeviceChannels;
    index += static_cast<std::int64_t>(run);
    frames -= run;
  }
}

void ChannelTimeline::CopyMono(std::int64_t end, std::span<float> mono) const {
  const auto count = static_cast<std::int64_t>(mono.size());
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t index = end - count + i;
    // With end 100 and 256 frames asked, the first 156 are silence.
    if (index < 0) {
      mono[static_cast<std::size_t>(i)] = 0.0f;
      continue;
    }
    const float* frame = ring_.data() + (static_cast<std::size_t>(index) % kRingFrames) * kDeviceChannels;
    mono[static_cast<std::size_t>(i)] = 0.5f * (frame[0] + frame[1]);
  }
}

}  // namespace moxvale::playback::audio
