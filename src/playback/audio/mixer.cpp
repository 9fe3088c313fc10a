#include "playback/audio/mixer.h"

#include <algorithm>

namespace moxvale::playback::audio {
namespace {

constexpr std::size_t kMixPeriodFrames = 1024;
// The decoding thread is woken when a channel is no further ahead than this.
constexpr std::int64_t kWakeAheadFrames = kAheadFrames - 4096;

}  // namespace

std::int64_t Mixer::Mix(std::span<float> out, std::int64_t restartAt) {
  if (output_.WaitsForDecoding() && !Decoded(static_cast<std::int64_t>(out.size() / kDeviceChannels))) {
    decoding_.WaitUntilIdle();
  }
  std::fill(out.begin(), out.end(), 0.0f);
  bool queued = false;
  bool endMixed = false;
  bool room = false;
  std::int64_t start = 0;
  {
    const std::lock_guard lock(table_.mutex);
    if (restartAt != Output::kContinue && restartAt < table_.mixedFrames) {
      table_.TakeBackTo(restartAt);
    }
    start = table_.mixedFrames;
    const std::int64_t heard = output_.HeardFrames();
    for (auto& [handle, data] : table_.channels) {
      queued = ends_.FinishIfHeard(handle, *data, heard) || queued;
    }
    for (std::size_t done = 0; done < out.size();) {
      const std::size_t count = std::min(out.size() - done, kMixPeriodFrames * kDeviceChannels);
      const std::span<float> period = out.subspan(done, count);
      // Followers last: the end of the channel each follows is known by then.
      for (auto& entry : table_.channels) {
        if (!entry.second->follows) {
          endMixed = MixChannel(*entry.second, period, table_.mixedFrames) || endMixed;
        }
      }
      for (auto& entry : table_.channels) {
        if (entry.second->follows) {
          endMixed = MixFollower(*entry.second, period, table_.mixedFrames) || endMixed;
        }
      }
      table_.mixedFrames += static_cast<std::int64_t>(count / kDeviceChannels);
      done += count;
    }
    for (const auto& entry : table_.channels) {
      const ChannelRecord& data = *entry.second;
      room =
          room || (!data.DecodedToEnd() && data.timeline.decoded - data.timeline.mixed <= kWakeAheadFrames);
    }
  }
  if (endMixed) {
    ends_.EndMixed();
  } else if (queued) {
    ends_.Notify();
  }
  // What was mixed is room for the decoding thread to fill, once it is worth
  // a read: waking it every period would cost more than the reads.
  if (room) {
    decoding_.Wake();
  }
  return start;
}

bool Mixer::Decoded(std::int64_t frames) {
  const std::lock_guard lock(table_.mutex);
  for (const auto& entry : table_.channels) {
    const ChannelRecord& data = *entry.second;
    const ChannelTimeline& timeline = data.timeline;
    if (data.requested == ChannelState::Playing && timeline.endDeviceFrame < 0 &&
        (!data.caughtUp || (timeline.decoded - timeline.mixed < frames && !data.DecodedToEnd()))) {
      return false;
    }
  }
  return true;
}

bool Mixer::MixFollower(ChannelRecord& data, std::span<float> out, std::int64_t deviceFrame) {
  const auto previous = table_.channels.find(data.follows);
  if (previous == table_.channels.end()) {
    return false;  // it waits until its owner frees it too
  }
  const ChannelTimeline& before = previous->second->timeline;
  if (before.ended) {
    data.follows = TrackId{};  // the end was heard: it plays on its own
    return MixChannel(data, out, deviceFrame);
  }
  // From the device frame after the last one of the channel it follows, once
  // that was mixed; a take-back that reaches before it makes it wait again.
  const std::int64_t start = before.endDeviceFrame;
  const auto frames = static_cast<std::int64_t>(out.size() / kDeviceChannels);
  if (start < 0 || start >= deviceFrame + frames) {
    return false;
  }
  const std::int64_t skip = std::max<std::int64_t>(0, start - deviceFrame);
  return MixChannel(data, out.subspan(static_cast<std::size_t>(skip) * kDeviceChannels), deviceFrame + skip);
}

bool Mixer::MixChannel(ChannelRecord& data, std::span<float> out, std::int64_t deviceFrame) {
  ChannelTimeline& timeline = data.timeline;
  if (data.requested != ChannelState::Playing || timeline.endDeviceFrame >= 0) {
    return false;
  }
  const std::size_t wanted = out.size() / kDeviceChannels;
  const auto frames = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(wanted), timeline.decoded - timeline.mixed));
  data.stalled = frames < wanted && !data.DecodedToEnd();
  if (data.stalled) {
    data.starved = true;
    // Said once per channel; not before the decoding thread first caught up
    // (after an open or a seek it is simply on its way).
    if (!data.underrunReported && data.caughtUp) {
      data.underrunReported = true;
      ends_.Say(data.name, "the file is not read in time; silence until it is");
    }
  }
  if (frames == 0 && !data.DecodedToEnd()) {
    return false;
  }
  timeline.MixInto(out.data(), frames, deviceFrame);
  if (timeline.mixed == timeline.decoded && data.DecodedToEnd()) {
    timeline.endDeviceFrame = deviceFrame + static_cast<std::int64_t>(frames);
    return true;
  }
  return false;
}

}  // namespace moxvale::playback::audio
