#include "playback/audio/end_notifier.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace moxvale::playback::audio {

void EndNotifier::Start() {
  Stop();
  {
    const std::lock_guard lock(mutex_);
    stop_ = false;
  }
  thread_ = std::thread([this] { Run(); });
}

void EndNotifier::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    queue_.clear();
  }
  ready_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.join();
  }
}

bool EndNotifier::FinishIfHeard(TrackId channel, ChannelRecord& data, std::int64_t heard) {
  ChannelTimeline& timeline = data.timeline;
  if (timeline.ended || timeline.endDeviceFrame < 0 || heard < timeline.endDeviceFrame) {
    return false;
  }
  timeline.ended = true;
  data.requested = ChannelState::Stopped;
  if (!data.onEnd) {
    return false;
  }
  // One-time: the registration is used up by this end. It is moved, not
  // copied, so the mixer's pass allocates nothing.
  const std::lock_guard lock(mutex_);
  queue_.push_back({channel, std::exchange(data.onEnd, nullptr)});
  return true;
}

bool EndNotifier::FinishIfDecoded(TrackId channel, ChannelRecord& data) {
  if (!data.onDecodedEnd || !data.DecodedToEnd()) {
    return false;
  }
  const std::lock_guard lock(mutex_);
  queue_.push_back({channel, std::exchange(data.onDecodedEnd, nullptr)});
  return true;
}

void EndNotifier::EndMixed() {
  {
    const std::lock_guard lock(mutex_);
    endMixed_ = true;
  }
  ready_.notify_one();
}

void EndNotifier::Say(const std::string& name, const char* what) {
  {
    const std::lock_guard lock(mutex_);
    notices_.push_back("moxvale2: " + name + ": " + what + "\n");
  }
  ready_.notify_one();
}

void EndNotifier::Run() {
  for (;;) {
    const std::chrono::nanoseconds untilNextEnd = FinishHeardEnds();
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, untilNextEnd,
                    [this] { return stop_ || !queue_.empty() || endMixed_ || !notices_.empty(); });
    endMixed_ = false;
    if (!notices_.empty()) {
      std::vector<std::string> notices;
      notices.swap(notices_);
      lock.unlock();
      for (const std::string& line : notices) {
        std::fputs(line.c_str(), stderr);
      }
      lock.lock();
    }
    if (stop_) {
      return;
    }
    if (queue_.empty()) {
      continue;
    }
    const PendingEnd end = std::move(queue_.front());
    queue_.erase(queue_.begin());
    lock.unlock();
    bool stillOpen = false;
    {
      const std::lock_guard tableLock(table_.mutex);
      stillOpen = table_.channels.contains(end.channel);
    }
    // A channel freed before its callback ran gets no callback. No lock is
    // held while the callback runs, so it may call back into the library.
    if (stillOpen) {
      end.callback(end.channel);
    }
  }
}

std::chrono::nanoseconds EndNotifier::FinishHeardEnds() {
  // Never sooner than this after the last look: a clock that stands still
  // (a server gone) does not make the thread spin.
  constexpr std::chrono::nanoseconds kShortestWait = std::chrono::milliseconds(10);
  constexpr std::chrono::nanoseconds kNoEnd = std::chrono::hours(1);
  std::int64_t framesToNextEnd = -1;
  {
    const std::lock_guard lock(table_.mutex);
    const std::int64_t heard = output_.HeardFrames();
    for (auto& [handle, data] : table_.channels) {
      FinishIfDecoded(handle, *data);
      FinishIfHeard(handle, *data, heard);
      const ChannelTimeline& timeline = data->timeline;
      if (!timeline.ended && timeline.endDeviceFrame >= 0) {
        const std::int64_t left = timeline.endDeviceFrame - heard;
        framesToNextEnd = framesToNextEnd < 0 ? left : std::min(framesToNextEnd, left);
      }
    }
  }
  if (framesToNextEnd < 0) {
    return kNoEnd;
  }
  return std::max(kShortestWait, std::chrono::nanoseconds(framesToNextEnd * 1'000'000'000 / kDeviceRate));
}

}  // namespace moxvale::playback::audio
