#include "support/fake_audio_library.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace moxvale::test_support {
namespace {

// The delivery running on this thread, so the calls a callback makes are
// recorded with it.
thread_local const FakeAudioLibrary* tDeliveringFake = nullptr;
// Index into deliveries_ of the entry the running callback writes to; it is read only while
// tDeliveringFake equals this fake.
thread_local std::size_t tDeliveryIndex = 0;

}  // namespace

// stopThread_ is set under the lock before notifying, so the waiting thread's predicate sees it.
// The join only happens if StartCallbackThread ran.
FakeAudioLibrary::~FakeAudioLibrary() {
  {
    std::lock_guard lock(mutex_);
    stopThread_ = true;
  }
  changed_.notify_all();
  if (callbackThread_.joinable()) {
    callbackThread_.join();
  }
}

void FakeAudioLibrary::AddFile(const std::string& path, FileKind kind, double seconds, bool openable) {
  std::lock_guard lock(mutex_);
  // The seconds are rounded to the nearest whole Frames. Adding a path again replaces its entry,
  // but channels already open keep their own length.
  files_[path] = File{kind, std::chrono::round<Frames>(std::chrono::duration<double>(seconds)), openable};
}

void FakeAudioLibrary::AdvanceMs(std::int64_t ms) {
  {
    std::lock_guard lock(mutex_);
    nowMs_ += ms;
    for (auto& [channel, data] : channels_) {
      if (data.slide) {
        const Slide& slide = *data.slide;
        // Example: a slide from 1.0 to 0.0 over 200 ms started at 1000 gives done 0.25 and volume
        // 0.75 at 1050. At 1200 or later done clamps to 1.0, the volume is 0.0 and the slide is
        // dropped. The max with 1 keeps a zero-length slide from dividing by zero.
        const double done = std::min(
            1.0, double(nowMs_ - slide.startMs) / double(std::max<std::int64_t>(1, slide.durationMs)));
        data.volume = slide.from + static_cast<float>(done) * (slide.to - slide.from);
        if (done >= 1.0) {
          data.slide.reset();
        }
      }
      // A channel waiting on a predecessor holds at its start, and paused, stalled or stopped
      // channels hold their position. A step may overshoot the length; EndLocked then sets it back
      // to exactly the length.
      if (data.state == ChannelState::Playing && !data.follows) {
        data.position += std::chrono::milliseconds(ms);
        if (data.position >= data.length) {
          // EndLocked walks channels_ too, but it neither inserts nor erases, so this loop's
          // iteration stays valid.
          EndLocked(channel, data);
        }
      }
    }
  }
  changed_.notify_all();
}

void FakeAudioLibrary::EndChannel(Channel channel) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = channels_.find(channel); it != channels_.end()) {
      EndLocked(channel, it->second);
    }
  }
  changed_.notify_all();
}

// The caller holds mutex_. Leaving position exactly at length is how Release tells an end from a
// plain Stop. Followers freed here start from position 0, where PlayAfter put them.
void FakeAudioLibrary::EndLocked(Channel channel, ChannelData& data) {
  data.position = data.length;
  data.state = ChannelState::Stopped;
  for (auto& entry : channels_) {
    if (entry.second.follows == channel) {
      entry.second.follows = Channel{};  // starts right after, from its beginning
    }
  }
  if (data.endSync) {
    // std::exchange clears the callback, so each SetEndSync yields at most one end callback. Its
    // due time is pushed back by lateMs_.
    pending_.push_back({nowMs_ + lateMs_, channel, std::exchange(data.endSync, nullptr)});  // one-time
  }
}

// Queues the decoded-end callback due at once, without touching the channel's position or state.
void FakeAudioLibrary::DecodeToEnd(Channel channel) {
  {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(channel);
    if (it == channels_.end() || !it->second.decodedEndSync) {
      return;
    }
    pending_.push_back({nowMs_, channel, std::exchange(it->second.decodedEndSync, nullptr)});  // one-time
  }
  changed_.notify_all();
}

// Channel{} means either an unknown channel or one that waits on no other.
Channel FakeAudioLibrary::FollowedBy(Channel channel) const {
  std::lock_guard lock(mutex_);
  const auto it = channels_.find(channel);
  return it == channels_.end() ? Channel{} : it->second.follows;
}

Outcome FakeAudioLibrary::SetDecodedEndSync(const Track& track, TrackCallback callback) {
  // Change records the call and fails with BadHandle for an unknown track before this action runs.
  return Change("SetDecodedEndSync", track, 0.0, [&callback](ChannelData& data) -> Outcome {
    data.decodedEndSync = std::move(callback);
    return {};
  });
}

Outcome FakeAudioLibrary::PlayAfter(const Track& next, const Track& previous) {
  // The recorded value is the previous track's id. The next channel is marked Playing, but
  // AdvanceMs leaves it at 0 until the previous one ends, or is released after ending.
  return Change("PlayAfter", next, static_cast<double>(previous.id().value()),
                [this, &previous](ChannelData& data) -> Outcome {
                  if (Find(previous.id()) == nullptr) {
                    return playback::Failure(AudioError::BadHandle);
                  }
                  data.position = Ticks{0};
                  data.state = ChannelState::Playing;
                  data.follows = previous.id();
                  return {};
                });
}

// Each callback is popped under the lock but delivered without it. The callback can therefore call
// back into the fake, and anything it queues is delivered by this same loop. Due times are ignored
// here.
void FakeAudioLibrary::DeliverCallbacks() {
  for (;;) {
    PendingCallback callback{};
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) {
        return;
      }
      callback = std::move(pending_.front());
      pending_.pop_front();
    }
    Deliver(callback);
  }
}

// The delivery entry exists before the callback runs, so Open and Release called from inside it
// append to it. The markers are thread-local, so only the delivering thread is marked.
void FakeAudioLibrary::Deliver(const PendingCallback& callback) {
  {
    std::lock_guard lock(mutex_);
    deliveries_.push_back({callback.channel, {}, {}});
    tDeliveryIndex = deliveries_.size() - 1;
  }
  tDeliveringFake = this;
  callback.callback(callback.channel);
  tDeliveringFake = nullptr;
}

// Call once: assigning to a std::thread that is still joinable terminates the program. lateMs_
// delays only end callbacks queued after this.
void FakeAudioLibrary::StartCallbackThread(std::int64_t lateMs) {
  {
    std::lock_guard lock(mutex_);
    lateMs_ = lateMs;
  }
  callbackThread_ = std::thread([this] { CallbackThreadMain(); });
}

// Only the front of the queue is tested for its due time, so an entry queued later waits behind
// it. delivering_ is set before unlocking so that Free and WaitForCallbacks see a callback in
// flight.
void FakeAudioLibrary::CallbackThreadMain() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock,
                  [this] { return stopThread_ || (!pending_.empty() && pending_.front().dueMs <= nowMs_); });
    if (stopThread_) {
      return;
    }
    const PendingCallback callback = std::move(pending_.front());
    pending_.pop_front();
    delivering_ = true;
    changed_.notify_all();
    lock.unlock();
    Deliver(callback);
    lock.lock();
    delivering_ = false;
    changed_.notify_all();
  }
}

// Every pending due time is pulled back to now so the thread delivers the queue without the clock
// advancing. Returns false if the queue is not empty, or a delivery is still running, by the
// timeout.
bool FakeAudioLibrary::WaitForCallbacks(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  for (PendingCallback& callback : pending_) {
    callback.dueMs = std::min(callback.dueMs, nowMs_);
  }
  changed_.notify_all();
  return changed_.wait_for(lock, timeout, [this] { return pending_.empty() && !delivering_; });
}

// Each later Open blocks for up to this long, or until ReleaseOpens.
void FakeAudioLibrary::HoldOpens(std::chrono::milliseconds duration) {
  std::lock_guard lock(mutex_);
  openHold_ = duration;
}

void FakeAudioLibrary::ReleaseOpens() {
  {
    std::lock_guard lock(mutex_);
    openHold_.reset();
  }
  changed_.notify_all();
}

bool FakeAudioLibrary::WaitUntilOpening(int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // opensHeld_ counts the Opens blocked in their hold at this moment.
  return changed_.wait_for(lock, timeout, [this, count] { return opensHeld_ >= count; });
}

// Only a playing channel stalls. AdvanceMs does not move a stalled channel, and Pause still
// accepts it.
void FakeAudioLibrary::Stall(Channel channel) {
  std::lock_guard lock(mutex_);
  if (auto it = channels_.find(channel); it != channels_.end() && it->second.state == ChannelState::Playing) {
    it->second.state = ChannelState::Stalled;
  }
}

void FakeAudioLibrary::SetFft(const std::array<float, playback::kFftBins>& values) {
  std::lock_guard lock(mutex_);
  fft_ = values;
}

void FakeAudioLibrary::FailFft(AudioError error) {
  std::lock_guard lock(mutex_);
  fftError_ = error;
}

std::int64_t FakeAudioLibrary::NowMs() const {
  std::lock_guard lock(mutex_);
  return nowMs_;
}

std::vector<FakeAudioLibrary::Call> FakeAudioLibrary::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t FakeAudioLibrary::Count(const std::string& op) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.op == op; }));
}

void FakeAudioLibrary::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::vector<FakeAudioLibrary::Delivery> FakeAudioLibrary::Deliveries() const {
  std::lock_guard lock(mutex_);
  return deliveries_;
}

std::vector<Channel> FakeAudioLibrary::OpenChannels() const {
  std::lock_guard lock(mutex_);
  std::vector<Channel> open;
  for (const auto& [channel, data] : channels_) {
    open.push_back(channel);
  }
  return open;
}

std::optional<std::string> FakeAudioLibrary::PathOf(Channel channel) const {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(channel);
  return it == channels_.end() ? std::nullopt : std::optional(it->second.path);
}

std::optional<float> FakeAudioLibrary::VolumeOf(Channel channel) const {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(channel);
  return it == channels_.end() ? std::nullopt : std::optional(it->second.volume);
}

int FakeAudioLibrary::DoubleFrees() const {
  std::lock_guard lock(mutex_);
  return doubleFrees_;
}

void FakeAudioLibrary::OpenAhead(const std::string& path, bool module) {
  std::lock_guard lock(mutex_);
  Record("OpenAhead", Channel{}, module ? 1.0 : 0.0, path);
}

void FakeAudioLibrary::DescribeTrack(const std::string& title, const std::string& artist) {
  std::lock_guard lock(mutex_);
  Record("DescribeTrack", Channel{}, 0.0, title + "|" + artist);
}

// The caller holds mutex_. durationMs stays 0 unless SlideVolume sets it on this entry.
void FakeAudioLibrary::Record(std::string op, Channel channel, double value, std::string path) {
  calls_.push_back({std::move(op), channel, value, std::move(path), 0, nowMs_});
}

FakeAudioLibrary::ChannelData* FakeAudioLibrary::Find(Channel channel) {
  auto it = channels_.find(channel);
  return it == channels_.end() ? nullptr : &it->second;
}

template <typename Action>
Outcome FakeAudioLibrary::Change(const char* op, const Track& track, double value, Action&& action) {
  std::lock_guard lock(mutex_);
  Record(op, track.id(), value);
  ChannelData* data = Find(track.id());
  if (data == nullptr) {
    return playback::Failure(AudioError::BadHandle);
  }
  return action(*data);
}

Outcome FakeAudioLibrary::Init() {
  std::lock_guard lock(mutex_);
  Record("Init", Channel{});
  initialised_ = true;
  return {};
}

void FakeAudioLibrary::Free() {
  std::unique_lock lock(mutex_);
  Record("Free", Channel{});
  initialised_ = false;
  channels_.clear();
  // No callback runs once Free returns: drop the queued ones and wait for
  // the one in flight.
  pending_.clear();
  // CallbackThreadMain notifies after clearing delivering_, which ends this wait.
  changed_.wait(lock, [this] { return !delivering_; });
}

Result<Track> FakeAudioLibrary::Open(const std::string& op, const std::string& path, FileKind kind) {
  std::unique_lock lock(mutex_);
  // wait_for releases the mutex, so other calls proceed during the hold. opensHeld_ lets
  // WaitUntilOpening observe the blocked open.
  if (openHold_) {
    // The slow disk: every other call goes on meanwhile.
    const std::chrono::milliseconds duration = *openHold_;
    ++opensHeld_;
    changed_.notify_all();
    changed_.wait_for(lock, duration, [this] { return !openHold_; });
    --opensHeld_;
  }
  // Recorded even when the open fails. The checks run in order: NoDevice before Init, FileOpen for
  // an unknown or unopenable path, FileFormat for the wrong kind.
  Record(op, Channel{}, 0.0, path);
  if (!initialised_) {
    return playback::Failure(AudioError::NoDevice);
  }
  auto file = files_.find(path);
  if (file == files_.end() || !file->second.openable) {
    return playback::Failure(AudioError::FileOpen);
  }
  if (file->second.kind != kind) {
    return playback::Failure(AudioError::FileFormat);
  }
  const Channel channel(nextHandle_++);
  ChannelData& data = channels_[channel];
  data.path = path;
  data.length = file->second.length;
  // The lock is held from Record to here, so the last call is this open.
  calls_.back().channel = channel;
  if (tDeliveringFake == this) {
    deliveries_[tDeliveryIndex].openedPaths.push_back(path);
  }
  return MakeTrack(channel);
}

Result<Track> FakeAudioLibrary::OpenStream(const std::string& path) {
  return Open("OpenStream", path, FileKind::Stream);
}

Result<Track> FakeAudioLibrary::OpenModule(const std::string& path) {
  return Open("OpenModule", path, FileKind::Module);
}

void FakeAudioLibrary::Release(Channel channel) {
  std::lock_guard lock(mutex_);
  // Handles come from an increasing counter, so a freed channel is no longer in channels_. A
  // repeat release is counted, then returns at the null check below.
  if (std::find(freed_.begin(), freed_.end(), channel) != freed_.end()) {
    Record("Release", channel);
    ++doubleFrees_;
  }
  ChannelData* data = Find(channel);
  if (data == nullptr) {
    // Free clears channels_ without adding to freed_, so releasing after Free records nothing.
    return;  // closed by Free
  }
  Record("Release", channel);
  // Only a channel stopped at exactly its length counts as ended. After a Stop before the end, its
  // followers keep waiting.
  const bool ended = data->state == ChannelState::Stopped && data->position == data->length;
  channels_.erase(channel);
  freed_.push_back(channel);
  for (auto& entry : channels_) {
    if (entry.second.follows == channel && ended) {
      entry.second.follows = Channel{};  // its predecessor's end was reached: it plays on
    }
  }
  if (tDeliveringFake == this) {
    deliveries_[tDeliveryIndex].freed.push_back(channel);
  }
}

ChannelState FakeAudioLibrary::State(const Track& track) {
  std::lock_guard lock(mutex_);
  Record("State", track.id());
  ChannelData* data = Find(track.id());
  // Unknown tracks report Stopped, and the call is still recorded.
  return data ? data->state : ChannelState::Stopped;
}

Outcome FakeAudioLibrary::Play(const Track& track, bool restart) {
  return Change("Play", track, restart ? 1.0 : 0.0, [restart](ChannelData& data) -> Outcome {
    if (restart) {
      data.position = Ticks{0};
    }
    data.state = ChannelState::Playing;
    return {};
  });
}

Outcome FakeAudioLibrary::Pause(const Track& track) {
  return Change("Pause", track, 0.0, [](ChannelData& data) -> Outcome {
    // A paused or stopped channel fails with NotPlaying, though the call is recorded.
    if (data.state != ChannelState::Playing && data.state != ChannelState::Stalled) {
      return playback::Failure(AudioError::NotPlaying);
    }
    data.state = ChannelState::Paused;
    return {};
  });
}

Outcome FakeAudioLibrary::Stop(const Track& track) {
  return Change("Stop", track, 0.0, [](ChannelData& data) -> Outcome {
    data.state = ChannelState::Stopped;
    return {};
  });
}

Outcome FakeAudioLibrary::SetVolume(const Track& track, float volume) {
  return Change("SetVolume", track, volume, [volume](ChannelData& data) -> Outcome {
    data.volume = volume;
    // A direct volume cancels any running slide.
    data.slide.reset();
    return {};
  });
}

Outcome FakeAudioLibrary::SlideVolume(const Track& track, float target, std::chrono::milliseconds duration) {
  return Change("SlideVolume", track, target, [this, target, duration](ChannelData& data) -> Outcome {
    // The slide starts from the current volume at the current clock; AdvanceMs works out its
    // progress.
    data.slide = Slide{data.volume, target, nowMs_, duration.count()};
    calls_.back().durationMs = static_cast<std::uint32_t>(duration.count());
    return {};
  });
}

Outcome FakeAudioLibrary::SetEndSync(const Track& track, TrackCallback callback) {
  return Change("SetEndSync", track, 0.0, [&callback](ChannelData& data) -> Outcome {
    data.endSync = std::move(callback);
    return {};
  });
}

Outcome FakeAudioLibrary::GetFft(const Track& track, std::span<float, playback::kFftBins> out) {
  return Change("GetFft", track, 0.0, [this, out](ChannelData& data) -> Outcome {
    // A non-playing channel fails with NotPlaying before the error forced by FailFft is checked.
    if (data.state != ChannelState::Playing) {
      return playback::Failure(AudioError::NotPlaying);
    }
    if (fftError_ != AudioError::Ok) {
      return playback::Failure(fftError_);
    }
    std::copy(fft_.begin(), fft_.end(), out.begin());
    return {};
  });
}

Result<Frames> FakeAudioLibrary::Position(const Track& track) {
  std::lock_guard lock(mutex_);
  Record("Position", track.id());
  const ChannelData* data = Find(track.id());
  if (data == nullptr) {
    return playback::Failure(AudioError::BadHandle);
  }
  // The position is rounded down to whole Frames.
  return std::chrono::floor<Frames>(data->position);
}

Result<Frames> FakeAudioLibrary::Length(const Track& track) {
  std::lock_guard lock(mutex_);
  Record("Length", track.id());
  const ChannelData* data = Find(track.id());
  if (data == nullptr) {
    return playback::Failure(AudioError::BadHandle);
  }
  return std::chrono::floor<Frames>(data->length);
}

Outcome FakeAudioLibrary::SetPosition(const Track& track, Frames position) {
  return Change("SetPosition", track, static_cast<double>(position.count()),
                [position](ChannelData& data) -> Outcome {
                  // Both ends are allowed. Seeking to the length does not end the channel; the
                  // next AdvanceMs of a playing channel does.
                  if (position < Frames{0} || position > data.length) {
                    return playback::Failure(AudioError::BadPosition);
                  }
                  data.position = position;
                  return {};
                });
}

}  // namespace moxvale::test_support
