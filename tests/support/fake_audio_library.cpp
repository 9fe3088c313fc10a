#include "support/fake_audio_library.h"

#include <algorithm>
#include <cmath>

namespace moxvale::test_support {
namespace {

thread_local AudioError tLastError = AudioError::Ok;
// The delivery running on this thread, so the calls a callback makes are
// recorded with it.
thread_local const FakeAudioLibrary* tDeliveringFake = nullptr;
thread_local std::size_t tDeliveryIndex = 0;

bool Fail(AudioError error) {
  tLastError = error;
  return false;
}

}  // namespace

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
  files_[path] = File{kind, std::llround(seconds * kBytesPerSecond), openable};
}

void FakeAudioLibrary::AdvanceMs(std::int64_t ms) {
  {
    std::lock_guard lock(mutex_);
    nowMs_ += ms;
    for (auto& [channel, data] : channels_) {
      if (data.slide) {
        const Slide& slide = *data.slide;
        const double done = std::min(
            1.0, double(nowMs_ - slide.startMs) / double(std::max<std::int64_t>(1, slide.durationMs)));
        data.volume = slide.from + static_cast<float>(done) * (slide.to - slide.from);
        if (done >= 1.0) {
          data.slide.reset();
        }
      }
      if (data.state == ChannelState::Playing && data.follows == 0) {
        data.positionBytes += ms * kBytesPerSecond / 1000;
        if (data.positionBytes >= data.lengthBytes) {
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

void FakeAudioLibrary::EndLocked(Channel channel, ChannelData& data) {
  data.positionBytes = data.lengthBytes;
  data.state = ChannelState::Stopped;
  for (auto& entry : channels_) {
    if (entry.second.follows == channel) {
      entry.second.follows = 0;  // starts right after, from its beginning
    }
  }
  if (data.endSync != nullptr) {
    pending_.push_back({nowMs_ + lateMs_, channel, data.endSync, data.endSyncUser});
    data.endSync = nullptr;  // one-time
  }
}

void FakeAudioLibrary::DecodeToEnd(Channel channel) {
  {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(channel);
    if (it == channels_.end() || it->second.decodedEndSync == nullptr) {
      return;
    }
    pending_.push_back({nowMs_, channel, it->second.decodedEndSync, it->second.decodedEndUser});
    it->second.decodedEndSync = nullptr;  // one-time
  }
  changed_.notify_all();
}

Channel FakeAudioLibrary::FollowedBy(Channel channel) const {
  std::lock_guard lock(mutex_);
  const auto it = channels_.find(channel);
  return it == channels_.end() ? 0 : it->second.follows;
}

bool FakeAudioLibrary::SetDecodedEndSync(Channel channel, EndSyncProc proc, void* user) {
  std::lock_guard lock(mutex_);
  Record("SetDecodedEndSync", channel);
  ChannelData* data = Find(channel);
  if (data == nullptr) {
    return false;
  }
  data->decodedEndSync = proc;
  data->decodedEndUser = user;
  return true;
}

bool FakeAudioLibrary::PlayAfter(Channel next, Channel previous) {
  std::lock_guard lock(mutex_);
  Record("PlayAfter", next, static_cast<double>(previous));
  ChannelData* data = Find(next);
  if (data == nullptr || Find(previous) == nullptr) {
    return false;
  }
  data->positionBytes = 0;
  data->state = ChannelState::Playing;
  data->follows = previous;
  return true;
}

void FakeAudioLibrary::DeliverCallbacks() {
  for (;;) {
    PendingCallback callback{};
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) {
        return;
      }
      callback = pending_.front();
      pending_.pop_front();
    }
    Deliver(callback);
  }
}

void FakeAudioLibrary::Deliver(const PendingCallback& callback) {
  {
    std::lock_guard lock(mutex_);
    deliveries_.push_back({callback.channel, {}, {}});
    tDeliveryIndex = deliveries_.size() - 1;
  }
  tDeliveringFake = this;
  callback.proc(callback.channel, callback.user);
  tDeliveringFake = nullptr;
}

void FakeAudioLibrary::StartCallbackThread(std::int64_t lateMs) {
  {
    std::lock_guard lock(mutex_);
    lateMs_ = lateMs;
  }
  callbackThread_ = std::thread([this] { CallbackThreadMain(); });
}

void FakeAudioLibrary::CallbackThreadMain() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock,
                  [this] { return stopThread_ || (!pending_.empty() && pending_.front().dueMs <= nowMs_); });
    if (stopThread_) {
      return;
    }
    const PendingCallback callback = pending_.front();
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

bool FakeAudioLibrary::WaitForCallbacks(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  for (PendingCallback& callback : pending_) {
    callback.dueMs = std::min(callback.dueMs, nowMs_);
  }
  changed_.notify_all();
  return changed_.wait_for(lock, timeout, [this] { return pending_.empty() && !delivering_; });
}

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
  return changed_.wait_for(lock, timeout, [this, count] { return opensHeld_ >= count; });
}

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

void FakeAudioLibrary::DescribeTrack(const std::string& title, const std::string& artist) {
  std::lock_guard lock(mutex_);
  Record("DescribeTrack", 0, 0.0, title + "|" + artist);
}

void FakeAudioLibrary::Record(std::string op, Channel channel, double value, std::string path) {
  calls_.push_back({std::move(op), channel, value, std::move(path), 0, nowMs_});
}

FakeAudioLibrary::ChannelData* FakeAudioLibrary::Find(Channel channel) {
  auto it = channels_.find(channel);
  if (it == channels_.end()) {
    tLastError = AudioError::BadHandle;
    return nullptr;
  }
  tLastError = AudioError::Ok;
  return &it->second;
}

bool FakeAudioLibrary::Init() {
  std::lock_guard lock(mutex_);
  Record("Init", 0);
  initialised_ = true;
  tLastError = AudioError::Ok;
  return true;
}

void FakeAudioLibrary::Free() {
  std::unique_lock lock(mutex_);
  Record("Free", 0);
  initialised_ = false;
  channels_.clear();
  // No callback runs once Free returns: drop the queued ones and wait for
  // the one in flight.
  pending_.clear();
  changed_.wait(lock, [this] { return !delivering_; });
}

Channel FakeAudioLibrary::Open(const std::string& op, const std::string& path, FileKind kind) {
  std::unique_lock lock(mutex_);
  if (openHold_) {
    // The slow disk: every other call goes on meanwhile.
    const std::chrono::milliseconds duration = *openHold_;
    ++opensHeld_;
    changed_.notify_all();
    changed_.wait_for(lock, duration, [this] { return !openHold_; });
    --opensHeld_;
  }
  Record(op, 0, 0.0, path);
  if (!initialised_) {
    Fail(AudioError::NoDevice);
    return 0;
  }
  auto file = files_.find(path);
  if (file == files_.end() || !file->second.openable) {
    Fail(AudioError::FileOpen);
    return 0;
  }
  if (file->second.kind != kind) {
    Fail(AudioError::FileFormat);
    return 0;
  }
  const Channel channel = nextHandle_++;
  ChannelData& data = channels_[channel];
  data.path = path;
  data.lengthBytes = file->second.lengthBytes;
  calls_.back().channel = channel;
  if (tDeliveringFake == this) {
    deliveries_[tDeliveryIndex].openedPaths.push_back(path);
  }
  tLastError = AudioError::Ok;
  return channel;
}

Channel FakeAudioLibrary::OpenStream(const std::string& path) {
  return Open("OpenStream", path, FileKind::Stream);
}

Channel FakeAudioLibrary::OpenModule(const std::string& path) {
  return Open("OpenModule", path, FileKind::Module);
}

bool FakeAudioLibrary::FreeChannel(Channel channel) {
  std::lock_guard lock(mutex_);
  Record("FreeChannel", channel);
  if (std::find(freed_.begin(), freed_.end(), channel) != freed_.end()) {
    ++doubleFrees_;
  }
  if (Find(channel) == nullptr) {
    return false;
  }
  const bool ended = channels_[channel].state == ChannelState::Stopped &&
                     channels_[channel].positionBytes == channels_[channel].lengthBytes;
  channels_.erase(channel);
  freed_.push_back(channel);
  for (auto& entry : channels_) {
    if (entry.second.follows == channel && ended) {
      entry.second.follows = 0;  // its predecessor's end was reached: it plays on
    }
  }
  if (tDeliveringFake == this) {
    deliveries_[tDeliveryIndex].freed.push_back(channel);
  }
  return true;
}

AudioError FakeAudioLibrary::LastError() const {
  return tLastError;
}

ChannelState FakeAudioLibrary::State(Channel channel) {
  std::lock_guard lock(mutex_);
  Record("State", channel);
  ChannelData* data = Find(channel);
  return data ? data->state : ChannelState::Stopped;
}

bool FakeAudioLibrary::Play(Channel channel, bool restart) {
  std::lock_guard lock(mutex_);
  Record("Play", channel, restart ? 1.0 : 0.0);
  ChannelData* data = Find(channel);
  if (data == nullptr) {
    return false;
  }
  if (restart) {
    data->positionBytes = 0;
  }
  data->state = ChannelState::Playing;
  return true;
}

bool FakeAudioLibrary::Pause(Channel channel) {
  std::lock_guard lock(mutex_);
  Record("Pause", channel);
  ChannelData* data = Find(channel);
  if (data == nullptr) {
    return false;
  }
  if (data->state != ChannelState::Playing && data->state != ChannelState::Stalled) {
    return Fail(AudioError::NotPlaying);
  }
  data->state = ChannelState::Paused;
  return true;
}

bool FakeAudioLibrary::Stop(Channel channel) {
  std::lock_guard lock(mutex_);
  Record("Stop", channel);
  ChannelData* data = Find(channel);
  if (data == nullptr) {
    return false;
  }
  data->state = ChannelState::Stopped;
  return true;
}

bool FakeAudioLibrary::SetVolume(Channel channel, float volume) {
  std::lock_guard lock(mutex_);
  Record("SetVolume", channel, volume);
  ChannelData* data = Find(channel);
  if (data == nullptr) {
    return false;
  }
  data->volume = volume;
  data->slide.reset();
  return true;
}

bool FakeAudioLibrary::SlideVolume(Channel channel, float target, std::uint32_t durationMs) {
  std::lock_guard lock(mutex_);
  Record("SlideVolume", channel, target);
  ChannelData* data = Find(channel);
  if (data == nullptr) {
    return false;
  }
  data->slide = Slide{data->volume, target, nowMs_, durationMs};
  calls_.back().durationMs = durationMs;
  return true;
}

bool FakeAudioLibrary::SetEndSync(Channel channel, EndSyncProc proc, void* user) {
  std::lock_guard lock(mutex_);
  Record("SetEndSync", channel);
  ChannelData* data = Find(channel);
  if (data == nullptr) {
    return false;
  }
  data->endSync = proc;
  data->endSyncUser = user;
  return true;
}

bool FakeAudioLibrary::GetFft(Channel channel, std::span<float, playback::kFftBins> out) {
  std::lock_guard lock(mutex_);
  Record("GetFft", channel);
  ChannelData* data = Find(channel);
  if (data == nullptr) {
    return false;
  }
  if (data->state != ChannelState::Playing) {
    return Fail(AudioError::NotPlaying);
  }
  if (fftError_ != AudioError::Ok) {
    return Fail(fftError_);
  }
  std::copy(fft_.begin(), fft_.end(), out.begin());
  return true;
}

std::int64_t FakeAudioLibrary::Position(Channel channel) {
  std::lock_guard lock(mutex_);
  Record("Position", channel);
  ChannelData* data = Find(channel);
  return data ? data->positionBytes : -1;
}

std::int64_t FakeAudioLibrary::Length(Channel channel) {
  std::lock_guard lock(mutex_);
  Record("Length", channel);
  ChannelData* data = Find(channel);
  return data ? data->lengthBytes : -1;
}

double FakeAudioLibrary::BytesToSeconds(Channel channel, std::int64_t bytes) {
  std::lock_guard lock(mutex_);
  Record("BytesToSeconds", channel, static_cast<double>(bytes));
  return Find(channel) ? static_cast<double>(bytes) / kBytesPerSecond : -1.0;
}

std::int64_t FakeAudioLibrary::SecondsToBytes(Channel channel, double seconds) {
  std::lock_guard lock(mutex_);
  Record("SecondsToBytes", channel, seconds);
  // Whole frames of four bytes.
  return Find(channel) ? std::llround(seconds * kBytesPerSecond / 4.0) * 4 : -1;
}

bool FakeAudioLibrary::SetPosition(Channel channel, std::int64_t bytes) {
  std::lock_guard lock(mutex_);
  Record("SetPosition", channel, static_cast<double>(bytes));
  ChannelData* data = Find(channel);
  if (data == nullptr) {
    return false;
  }
  if (bytes < 0 || bytes > data->lengthBytes) {
    return Fail(AudioError::BadPosition);
  }
  data->positionBytes = bytes;
  return true;
}

}  // namespace moxvale::test_support
