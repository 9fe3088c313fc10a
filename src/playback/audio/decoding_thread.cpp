#include "playback/audio/decoding_thread.h"

#include <algorithm>
#include <span>

namespace moxvale::playback::audio {
namespace {

// One read, and the least worth making.
constexpr std::int64_t kChunkFrames = 4096;
constexpr std::int64_t kLeastChunkFrames = 256;

}  // namespace

DecodingThread::DecodingThread(ChannelTable& table, const Output& output, EndNotifier& ends,
                               std::function<void()> tookBack)
    : table_(table),
      output_(output),
      ends_(ends),
      tookBack_(std::move(tookBack)),
      scratch_(kChunkFrames * kDeviceChannels) {}

void DecodingThread::Start() {
  Stop();
  {
    const std::lock_guard lock(wakeMutex_);
    stop_ = false;
  }
  thread_ = std::thread([this] { Run(); });
}

void DecodingThread::Stop() {
  {
    const std::lock_guard lock(wakeMutex_);
    stop_ = true;
  }
  wake_.notify_all();
  idle_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void DecodingThread::Wake() {
  {
    const std::lock_guard lock(wakeMutex_);
    ++wakes_;
  }
  wake_.notify_one();
}

void DecodingThread::WaitUntilIdle() {
  std::unique_lock lock(wakeMutex_);
  const std::uint64_t ticket = ++wakes_;
  wake_.notify_one();
  idle_.wait(lock, [&] { return stop_ || idleAt_ >= ticket; });
}

void DecodingThread::Run() {
  for (;;) {
    std::uint64_t ticket = 0;
    {
      const std::lock_guard lock(wakeMutex_);
      if (stop_) {
        return;
      }
      ticket = wakes_;
    }
    std::optional<Work> work;
    {
      const std::lock_guard lock(table_.mutex);
      work = NextWork();
    }
    if (work) {
      if (Fill(*work)) {
        tookBack_();
      }
      continue;
    }
    std::unique_lock lock(wakeMutex_);
    idleAt_ = ticket;
    idle_.notify_all();
    wake_.wait(lock, [&] { return stop_ || wakes_ != ticket; });
  }
}

std::optional<DecodingThread::Work> DecodingThread::NextWork() {
  const std::int64_t heard = output_.HeardFrames();
  std::optional<Work> best;
  std::int64_t bestAhead = 0;
  for (auto& entry : table_.channels) {
    ChannelRecord& data = *entry.second;
    const ChannelTimeline& timeline = data.timeline;
    const std::int64_t room = std::clamp<std::int64_t>(timeline.Room(heard), 0, kChunkFrames);
    if (data.pendingSeek >= 0) {
      // A seek comes before any channel's top-up: the listener waits for it.
      return Work{entry.first, entry.second, data.pendingSeek, data.generation, room};
    }
    const std::int64_t ahead = timeline.decoded - timeline.mixed;
    if (timeline.ended || data.DecodedToEnd() || ahead >= kAheadFrames) {
      data.caughtUp = true;
      continue;
    }
    if (room < kLeastChunkFrames) {
      continue;
    }
    if (!best || ahead < bestAhead) {
      best = Work{entry.first, entry.second, -1, data.generation, room};
      bestAhead = ahead;
    }
  }
  return best;
}

bool DecodingThread::Fill(const Work& work) {
  ChannelRecord& data = *work.channel;
  // The file is read with no table lock held: a read that stalls holds up
  // this channel's next frames, nothing else.
  const std::lock_guard decodeLock(data.decodeMutex);
  const bool sought = work.seek < 0 || data.decoder->Seek(work.seek);
  const std::span<float> into =
      std::span(scratch_).first(static_cast<std::size_t>(work.frames) * kDeviceChannels);
  const std::size_t got = sought ? data.decoder->Read(into) : 0;
  const std::lock_guard lock(table_.mutex);
  if (data.generation != work.generation) {
    return false;  // sent elsewhere meanwhile: the next fill seeks again
  }
  data.pendingSeek = -1;
  ChannelTimeline& timeline = data.timeline;
  if (sought) {
    timeline.AddDecoded(into.first(got * kDeviceChannels));
    timeline.decodedPosition = data.decoder->PositionFrames();
  } else {
    timeline.decodedPosition = data.length;  // a source that refuses the seek ends where it stands
  }
  if (ends_.FinishIfDecoded(work.handle, data)) {
    ends_.Notify();
  }
  if (!data.starved) {
    return false;
  }
  // The mixer played silence for want of these frames: what the output
  // still holds of it is taken back and mixed again with them.
  data.starved = false;
  table_.TakeBackUnheard(output_);
  return true;
}

}  // namespace moxvale::playback::audio
