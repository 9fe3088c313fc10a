#include "playback/audio/mixing_audio_library.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "playback/audio/decoder.h"
#include "playback/audio/sdl_output.h"

namespace moxvale::playback::audio {
namespace {

// The error of the last call, per calling thread.
thread_local AudioError lastError = AudioError::Ok;

bool Fail(AudioError error) {
  lastError = error;
  return false;
}
bool Succeed() {
  lastError = AudioError::Ok;
  return true;
}

// Handles are unique for the whole run, across libraries and re-inits, so a
// stale handle can never reach a newer channel. 0 means failure and the
// engine uses 255 as its "no channel" placeholder; neither is ever handed out.
Channel NextHandle() {
  static std::atomic<Channel> next{1};
  Channel handle = next.fetch_add(1);
  while (handle == 0 || handle == 255) {
    handle = next.fetch_add(1);
  }
  return handle;
}

constexpr std::size_t kHistoryFrames = 8192;  // power of two, far above the device's latency
constexpr std::size_t kSegments = 32;
constexpr std::size_t kMixPeriodFrames = 1024;

}  // namespace

struct MixingAudioLibrary::ChannelData {
  // A run of frames the mixer took from the channel: `count` frames from
  // channel frame `position`, mixed at device frame `deviceFrame`, kept in the
  // history from index `history`. They map the device's heard count back to
  // the channel.
  struct Segment {
    std::int64_t deviceFrame;
    std::int64_t position;
    std::int64_t count;
    std::int64_t history;
  };
  struct Slide {
    float from = 0.0f;
    float to = 0.0f;
    std::int64_t elapsed = 0;
    std::int64_t duration = 0;  // 0: no slide
  };

  explicit ChannelData(std::unique_ptr<Decoder> d) : length(d->LengthFrames()), decoder(std::move(d)) {}

  const std::int64_t length;

  // The decoder belongs to whoever holds decodeMutex. Seeks hold it while they
  // work; the mixer only tries it, and skips (stalls) the channel for one
  // period rather than wait.
  std::mutex decodeMutex;
  std::unique_ptr<Decoder> decoder;

  // Everything below is guarded by the library's stateMutex_.
  ChannelState requested = ChannelState::Stopped;  // Playing, Paused or Stopped
  bool stalled = false;
  float volume = 1.0f;
  Slide slide;
  std::int64_t endDeviceFrame = -1;  // device frame just after the last one, once mixed
  bool ended = false;                // the end has been heard
  EndSyncProc syncProc = nullptr;
  void* syncUser = nullptr;

  std::array<Segment, kSegments> segments{};
  std::size_t segmentCount = 0;  // the newest is segments[(segmentHead - 1) % kSegments]
  std::size_t segmentHead = 0;
  std::int64_t basePosition = 0;  // the position until a segment is heard
  std::int64_t baseHistory = 0;
  std::int64_t mixed = 0;                       // frames taken so far; the history's write index
  std::array<float, kHistoryFrames> history{};  // mono, before volume

  // Starts the timeline over at `frame` (open, seek, restart).
  void ResetTimeline(std::int64_t frame) {
    segmentCount = 0;
    basePosition = frame;
    baseHistory = mixed;
    endDeviceFrame = -1;
    ended = false;
    stalled = false;  // the seek that may have kept the mixer out is over
  }

  void AddSegment(const Segment& segment) {
    segments[segmentHead] = segment;
    segmentHead = (segmentHead + 1) % kSegments;
    segmentCount = std::min(segmentCount + 1, kSegments);
  }

  // The channel frame and history index reached by the listener.
  std::pair<std::int64_t, std::int64_t> Heard(std::int64_t heard) const {
    for (std::size_t i = 0; i < segmentCount; ++i) {
      const Segment& s = segments[(segmentHead + kSegments - 1 - i) % kSegments];
      if (s.deviceFrame <= heard) {
        const std::int64_t into = std::min(s.count, heard - s.deviceFrame);
        return {s.position + into, s.history + into};
      }
    }
    return {basePosition, baseHistory};
  }

  // Keeps the frames' mono mix for the spectrum.
  void Remember(std::span<const float> stereo) {
    std::size_t frames = stereo.size() / kDeviceChannels;
    const float* __restrict in = stereo.data();
    mixed += static_cast<std::int64_t>(frames);
    // At most two contiguous runs: up to the ring's end, then from its start.
    auto at = static_cast<std::size_t>(mixed - static_cast<std::int64_t>(frames)) % kHistoryFrames;
    while (frames > 0) {
      const std::size_t run = std::min(frames, kHistoryFrames - at);
      float* __restrict mono = history.data() + at;
      for (std::size_t i = 0; i < run; ++i) {
        mono[i] = 0.5f * (in[2 * i] + in[2 * i + 1]);
      }
      in += 2 * run;
      frames -= run;
      at = 0;
    }
  }

  float NextVolume() {
    if (slide.duration == 0) {
      return volume;
    }
    const float t = static_cast<float>(slide.elapsed) / static_cast<float>(slide.duration);
    volume = slide.from + (slide.to - slide.from) * t;
    if (++slide.elapsed > slide.duration) {
      volume = slide.to;
      slide.duration = 0;
    }
    return volume;
  }
};

MixingAudioLibrary::MixingAudioLibrary(std::unique_ptr<Output> output)
    : output_(std::move(output)), scratch_(kMixPeriodFrames * kDeviceChannels) {
  queue_.reserve(16);
}

MixingAudioLibrary::~MixingAudioLibrary() {
  Free();
}

bool MixingAudioLibrary::Init() {
  if (initialized_.load()) {
    return Succeed();
  }
  StopCallbackThread();
  {
    const std::lock_guard lock(fftMutex_);
    if (!analyzer_) {
      analyzer_ = std::make_unique<SpectrumAnalyzer>();
    }
  }
  if (!output_->Open([this](std::span<float> out) { Mix(out); })) {
    return Fail(AudioError::NoDevice);
  }
  {
    const std::lock_guard lock(queueMutex_);
    stopCallbacks_ = false;
  }
  callbackThread_ = std::thread([this] { RunCallbacks(); });
  initialized_.store(true);
  return Succeed();
}

void MixingAudioLibrary::Free() {
  initialized_.store(false);
  output_->Close();
  StopCallbackThread();
  std::unordered_map<Channel, ChannelPtr> closing;
  {
    const std::lock_guard lock(stateMutex_);
    closing.swap(channels_);
  }
  // The decoders close here, outside the lock.
  closing.clear();
}

void MixingAudioLibrary::StopCallbackThread() {
  {
    const std::lock_guard lock(queueMutex_);
    stopCallbacks_ = true;
    queue_.clear();
  }
  queueReady_.notify_all();
  // A callback that frees the library cannot wait for its own thread; that
  // thread ends once the callback returns, and is joined by the next Init or
  // the destructor.
  if (callbackThread_.joinable() && callbackThread_.get_id() != std::this_thread::get_id()) {
    callbackThread_.join();
  }
}

void MixingAudioLibrary::RunCallbacks() {
  std::unique_lock queueLock(queueMutex_);
  for (;;) {
    queueReady_.wait(queueLock, [this] { return stopCallbacks_ || !queue_.empty(); });
    if (stopCallbacks_) {
      return;
    }
    const PendingEnd end = queue_.front();
    queue_.erase(queue_.begin());
    queueLock.unlock();
    bool stillOpen = false;
    {
      const std::lock_guard lock(stateMutex_);
      stillOpen = channels_.contains(end.channel);
    }
    // A channel freed before its callback ran gets no callback. No lock is
    // held while the callback runs, so it may call back into the library.
    if (stillOpen) {
      end.proc(end.channel, end.user);
    }
    queueLock.lock();
  }
}

Channel MixingAudioLibrary::OpenStream(const std::string& path) {
  return Open(path, false);
}
Channel MixingAudioLibrary::OpenModule(const std::string& path) {
  return Open(path, true);
}

Channel MixingAudioLibrary::Open(const std::string& path, bool module) {
  try {
    return OpenChannel(path, module);
  } catch (const std::bad_alloc&) {
    // A file too big for the memory left is refused like a damaged one.
    Fail(AudioError::Unknown);
    return 0;
  }
}

Channel MixingAudioLibrary::OpenChannel(const std::string& path, bool module) {
  if (!initialized_.load()) {
    Fail(AudioError::NoDevice);
    return 0;
  }
  // Opening and decoding set-up are slow; they run before any lock is taken.
  OpenResult opened = OpenDecoder(path, module);
  if (!opened.decoder) {
    Fail(opened.error);
    return 0;
  }
  auto data = std::make_shared<ChannelData>(std::move(opened.decoder));
  const Channel handle = NextHandle();
  bool added = false;
  {
    const std::lock_guard lock(stateMutex_);
    // Free may have run meanwhile; then the decoder closes below, unlocked.
    if (initialized_.load()) {
      channels_.emplace(handle, std::move(data));
      added = true;
    }
  }
  if (!added) {
    Fail(AudioError::NoDevice);
    return 0;
  }
  Succeed();
  return handle;
}

OpenResult MixingAudioLibrary::OpenDecoder(const std::string& path, bool module) {
  std::optional<SourceFile> file = SourceFile::Open(path);
  if (!file) {
    return {nullptr, AudioError::FileOpen};
  }
  const FileIdentity identity = file->identity();
  if (refused_.Contains(path, identity)) {
    return {nullptr, AudioError::FileFormat};
  }
  OpenResult opened = module ? OpenModuleDecoder(std::move(*file)) : OpenStreamDecoder(std::move(*file));
  if (opened.error == AudioError::FileFormat) {
    refused_.Add(path, identity);
  } else if (opened.decoder) {
    refused_.Remove(path);
  }
  return opened;
}

bool MixingAudioLibrary::FreeChannel(Channel channel) {
  ChannelPtr closing;
  {
    const std::lock_guard lock(stateMutex_);
    auto it = channels_.find(channel);
    if (it == channels_.end()) {
      return Fail(AudioError::BadHandle);
    }
    closing = std::move(it->second);
    channels_.erase(it);
  }
  // The decoder closes here, outside the lock (or later, by a seek still
  // holding it).
  closing.reset();
  return Succeed();
}

AudioError MixingAudioLibrary::LastError() const {
  return lastError;
}

MixingAudioLibrary::ChannelPtr MixingAudioLibrary::Find(Channel channel) {
  auto it = channels_.find(channel);
  if (it == channels_.end()) {
    Fail(AudioError::BadHandle);
    return nullptr;
  }
  return it->second;
}

MixingAudioLibrary::ChannelPtr MixingAudioLibrary::FindShared(Channel channel) {
  const std::lock_guard lock(stateMutex_);
  return Find(channel);
}

template <typename Result, typename Action>
Result MixingAudioLibrary::WithChannel(Channel channel, Result failed, Action&& action) {
  const std::lock_guard lock(stateMutex_);
  auto it = channels_.find(channel);
  if (it == channels_.end()) {
    Fail(AudioError::BadHandle);
    return failed;
  }
  lastError = AudioError::Ok;
  return action(*it->second);
}

bool MixingAudioLibrary::Ended(const ChannelData& data, std::int64_t heard) const {
  return data.ended || (data.endDeviceFrame >= 0 && heard >= data.endDeviceFrame);
}

ChannelState MixingAudioLibrary::State(Channel channel) {
  return WithChannel(channel, ChannelState::Stopped, [this](ChannelData& data) {
    if (Ended(data, output_->HeardFrames())) {
      return ChannelState::Stopped;
    }
    if (data.requested == ChannelState::Playing && data.stalled) {
      return ChannelState::Stalled;
    }
    return data.requested;
  });
}

bool MixingAudioLibrary::SeekTo(const ChannelPtr& data, std::int64_t frame) {
  const std::lock_guard decodeLock(data->decodeMutex);
  if (!data->decoder->Seek(frame)) {
    return Fail(AudioError::BadPosition);
  }
  const std::lock_guard lock(stateMutex_);
  data->ResetTimeline(frame);
  return Succeed();
}

bool MixingAudioLibrary::Play(Channel channel, bool restart) {
  const ChannelPtr data = FindShared(channel);
  if (!data) {
    return false;
  }
  bool fromStart = restart;
  {
    const std::lock_guard lock(stateMutex_);
    // An ended channel has nothing left to play; playing it again starts over.
    fromStart = fromStart || Ended(*data, output_->HeardFrames());
  }
  if (fromStart && !SeekTo(data, 0)) {
    return false;
  }
  const std::lock_guard lock(stateMutex_);
  data->requested = ChannelState::Playing;
  return Succeed();
}

bool MixingAudioLibrary::Pause(Channel channel) {
  return WithChannel(channel, false, [this](ChannelData& data) {
    if (data.requested != ChannelState::Playing || Ended(data, output_->HeardFrames())) {
      return Fail(AudioError::NotPlaying);
    }
    data.requested = ChannelState::Paused;
    return true;
  });
}

bool MixingAudioLibrary::Stop(Channel channel) {
  return WithChannel(channel, false, [](ChannelData& data) {
    data.requested = ChannelState::Stopped;
    return true;
  });
}

bool MixingAudioLibrary::SetVolume(Channel channel, float volume) {
  if (std::isnan(volume)) {
    return Fail(AudioError::Unknown);
  }
  return WithChannel(channel, false, [volume](ChannelData& data) {
    data.volume = std::clamp(volume, 0.0f, 1.0f);
    data.slide.duration = 0;
    return true;
  });
}

bool MixingAudioLibrary::SlideVolume(Channel channel, float target, std::uint32_t durationMs) {
  if (std::isnan(target)) {
    return Fail(AudioError::Unknown);
  }
  const float to = std::clamp(target, 0.0f, 1.0f);
  const std::int64_t frames = (std::int64_t{durationMs} * kDeviceRate + 500) / 1000;
  return WithChannel(channel, false, [to, frames](ChannelData& data) {
    if (frames == 0) {
      data.volume = to;
      data.slide.duration = 0;
    } else {
      // The slide runs on the channel's own frames: frame k after this call
      // plays at from + (to - from) * k / frames.
      data.slide = {data.volume, to, 0, frames};
    }
    return true;
  });
}

bool MixingAudioLibrary::SetEndSync(Channel channel, EndSyncProc proc, void* user) {
  return WithChannel(channel, false, [proc, user](ChannelData& data) {
    data.syncProc = proc;
    data.syncUser = user;
    return true;
  });
}

bool MixingAudioLibrary::GetFft(Channel channel, std::span<float, kFftBins> out) {
  const std::lock_guard fftLock(fftMutex_);
  {
    const std::lock_guard lock(stateMutex_);
    const ChannelPtr data = Find(channel);
    if (!data) {
      return false;
    }
    if (data->requested != ChannelState::Playing || Ended(*data, output_->HeardFrames()) || !analyzer_) {
      return Fail(AudioError::NotPlaying);
    }
    // The last 1,024 frames the listener heard, oldest first.
    const std::int64_t end = data->Heard(output_->HeardFrames()).second;
    for (std::size_t i = 0; i < kFftFrames; ++i) {
      const std::int64_t index = end - kFftFrames + static_cast<std::int64_t>(i);
      fftInput_[i] = index < 0 ? 0.0f : data->history[static_cast<std::size_t>(index) % kHistoryFrames];
    }
  }
  analyzer_->Analyze(fftInput_, out);
  return Succeed();
}

std::int64_t MixingAudioLibrary::Position(Channel channel) {
  return WithChannel(channel, std::int64_t{-1}, [this](ChannelData& data) {
    return data.Heard(output_->HeardFrames()).first * kBytesPerFrame;
  });
}

std::int64_t MixingAudioLibrary::Length(Channel channel) {
  return WithChannel(channel, std::int64_t{-1},
                     [](ChannelData& data) { return data.length * kBytesPerFrame; });
}

double MixingAudioLibrary::BytesToSeconds(Channel channel, std::int64_t bytes) {
  if (!FindShared(channel)) {
    return -1.0;
  }
  Succeed();
  return static_cast<double>(bytes) / static_cast<double>(kBytesPerFrame * kDeviceRate);
}

std::int64_t MixingAudioLibrary::SecondsToBytes(Channel channel, double seconds) {
  if (!FindShared(channel)) {
    return -1;
  }
  if (!(seconds >= 0.0) || seconds > 1e9) {
    Fail(AudioError::BadPosition);
    return -1;
  }
  Succeed();
  return std::llround(seconds * kDeviceRate) * kBytesPerFrame;
}

bool MixingAudioLibrary::SetPosition(Channel channel, std::int64_t bytes) {
  const ChannelPtr data = FindShared(channel);
  if (!data) {
    return false;
  }
  if (bytes < 0 || bytes > data->length * kBytesPerFrame) {
    return Fail(AudioError::BadPosition);
  }
  return SeekTo(data, bytes / kBytesPerFrame);
}

void MixingAudioLibrary::Mix(std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0f);
  bool queued = false;
  {
    const std::lock_guard lock(stateMutex_);
    const std::int64_t heard = output_->HeardFrames();
    for (auto& [handle, data] : channels_) {
      queued = FinishIfHeard(handle, *data, heard) || queued;
    }
    for (std::size_t done = 0; done < out.size();) {
      const std::size_t count = std::min(out.size() - done, kMixPeriodFrames * kDeviceChannels);
      for (auto& entry : channels_) {
        MixChannel(*entry.second, out.subspan(done, count), mixedFrames_);
      }
      mixedFrames_ += static_cast<std::int64_t>(count / kDeviceChannels);
      done += count;
    }
  }
  if (queued) {
    queueReady_.notify_one();
  }
}

bool MixingAudioLibrary::FinishIfHeard(Channel channel, ChannelData& data, std::int64_t heard) {
  if (data.ended || data.endDeviceFrame < 0 || heard < data.endDeviceFrame) {
    return false;
  }
  data.ended = true;
  data.requested = ChannelState::Stopped;
  if (data.syncProc != nullptr) {
    // One-time: the registration is used up by this end.
    const std::lock_guard queueLock(queueMutex_);
    queue_.push_back({channel, data.syncProc, data.syncUser});
    data.syncProc = nullptr;
    data.syncUser = nullptr;
    return true;
  }
  return false;
}

void MixingAudioLibrary::MixChannel(ChannelData& data, std::span<float> out, std::int64_t deviceFrame) {
  if (data.requested != ChannelState::Playing || data.endDeviceFrame >= 0) {
    return;
  }
  std::unique_lock decodeLock(data.decodeMutex, std::try_to_lock);
  if (!decodeLock.owns_lock()) {
    data.stalled = true;
    return;
  }
  data.stalled = false;
  const std::int64_t position = data.decoder->PositionFrames();
  const std::span<float> decoded(scratch_.data(), out.size());
  const std::size_t frames = data.decoder->Read(decoded);
  const bool atEnd = data.decoder->PositionFrames() >= data.length;
  decodeLock.unlock();

  data.AddSegment({deviceFrame, position, static_cast<std::int64_t>(frames), data.mixed});
  data.Remember(decoded.first(frames * kDeviceChannels));
  if (data.slide.duration == 0) {
    const float volume = data.volume;
    float* __restrict mix = out.data();
    const float* __restrict in = decoded.data();
    for (std::size_t i = 0; i < frames * kDeviceChannels; ++i) {
      mix[i] += in[i] * volume;
    }
  } else {
    for (std::size_t i = 0; i < frames; ++i) {
      const float volume = data.NextVolume();
      out[2 * i] += decoded[2 * i] * volume;
      out[2 * i + 1] += decoded[2 * i + 1] * volume;
    }
  }
  if (atEnd) {
    data.endDeviceFrame = deviceFrame + static_cast<std::int64_t>(frames);
  }
}

std::unique_ptr<AudioLibrary> CreateDeviceAudioLibrary() {
  return std::make_unique<MixingAudioLibrary>(std::make_unique<SdlOutput>());
}

}  // namespace moxvale::playback::audio
