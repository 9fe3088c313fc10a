#include "playback/audio/mixing_audio_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "playback/audio/decoder.h"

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

// The frames each channel decoded: those decoded ahead, not mixed yet, and
// those mixed, kept so the mixer can render them again after the output took
// back frames nobody heard yet and so the spectrum can read the ones just
// heard. Power of two, above any output's buffer plus one FFT window plus
// what is decoded ahead.
constexpr std::size_t kRingFrames = 65536;
constexpr std::size_t kSegments = 32;
constexpr std::size_t kMixPeriodFrames = 1024;
// The decoding thread keeps each channel this far ahead of the mixer (0.37 s):
// a read may stall that long before the channel runs dry. A channel is
// filled that far when it opens, so its first frames are there at once.
constexpr std::int64_t kAheadFrames = 16384;
// One read of the decoding thread, and the least it reads.
constexpr std::int64_t kChunkFrames = 4096;
constexpr std::int64_t kLeastChunkFrames = 256;

}  // namespace

struct MixingAudioLibrary::ChannelData {
  // A run of frames the mixer took from the channel: `count` frames from
  // channel frame `position`, mixed at device frame `deviceFrame`, kept in the
  // ring from index `ring`. They map the device's heard count back to the
  // channel.
  struct Segment {
    std::int64_t deviceFrame;
    std::int64_t position;
    std::int64_t count;
    std::int64_t ring;
  };
  // A volume slide over the channel's own frames: from `from` at ring index
  // `start` to the channel's `volume` at start + duration.
  struct Slide {
    float from = 0.0f;
    std::int64_t start = 0;
    std::int64_t duration = 0;  // 0: no slide
  };

  ChannelData(std::unique_ptr<Decoder> d, std::string n)
      : length(d->LengthFrames()), name(std::move(n)), decoder(std::move(d)) {}

  const std::int64_t length;
  const std::string name;  // for messages

  // The decoder belongs to whoever holds decodeMutex: the decoding thread
  // while it seeks and reads, the opener before the channel is published.
  std::mutex decodeMutex;
  std::unique_ptr<Decoder> decoder;

  // Everything below is guarded by the library's stateMutex_.
  ChannelState requested = ChannelState::Stopped;  // Playing, Paused or Stopped
  bool stalled = false;                            // the mixer's last pass found too few frames decoded
  bool starved = false;                            // it mixed silence in their place since the last fill
  bool underrunReported = false;
  // A seek the decoding thread has still to make (-1: none), and the count of
  // timeline resets: a fill read before the latest reset is dropped.
  std::int64_t pendingSeek = -1;
  std::uint64_t generation = 0;
  float volume = 1.0f;  // the target of a running slide
  Slide slide;
  std::int64_t endDeviceFrame = -1;  // device frame just after the last one, once mixed
  bool ended = false;                // the end has been heard
  EndSyncProc syncProc = nullptr;
  void* syncUser = nullptr;

  std::array<Segment, kSegments> segments{};
  std::size_t segmentCount = 0;  // the newest is segments[(segmentHead - 1) % kSegments]
  std::size_t segmentHead = 0;
  std::int64_t basePosition = 0;  // the position until a segment is heard
  std::int64_t baseRing = 0;
  // Ring indices: frames before `mixed` went into the mix; those from `mixed`
  // to `decoded` were decoded and taken back, and are mixed again before the
  // decoder is read. `decodedPosition` is the decoder's position, the
  // channel frame at `decoded`.
  std::int64_t mixed = 0;
  std::int64_t decoded = 0;
  std::int64_t decodedPosition = 0;
  std::array<float, kRingFrames * kDeviceChannels> ring{};  // stereo, before volume

  // Starts the timeline over at `frame` (seek, restart): what was decoded
  // ahead is dropped, and the decoding thread seeks and fills again.
  void ResetTimeline(std::int64_t frame) {
    segmentCount = 0;
    basePosition = frame;
    baseRing = mixed;
    decoded = mixed;
    decodedPosition = frame;
    endDeviceFrame = -1;
    ended = false;
    stalled = false;
    starved = false;
    pendingSeek = frame;
    ++generation;
  }

  // True when the timeline already starts at `frame` with nothing of it
  // mixed (a channel just opened, or already sent there): what was decoded
  // from it can stay.
  bool StartsAt(std::int64_t frame) const {
    return segmentCount == 0 && mixed == baseRing && basePosition == frame && endDeviceFrame < 0 && !ended;
  }

  // Every frame up to the length is in the ring.
  bool DecodedToEnd() const { return pendingSeek < 0 && decodedPosition >= length; }

  // Frames the decoding thread may add without overwriting one the listener
  // heard within the last FFT window, or one still to be mixed.
  std::int64_t Room(std::int64_t heard) const {
    return Heard(heard).second - static_cast<std::int64_t>(kFftFrames) +
           static_cast<std::int64_t>(kRingFrames) - decoded;
  }

  void AddSegment(const Segment& segment) {
    if (segmentCount > 0) {
      Segment& last = segments[(segmentHead + kSegments - 1) % kSegments];
      if (last.deviceFrame + last.count == segment.deviceFrame &&
          last.position + last.count == segment.position && last.ring + last.count == segment.ring) {
        last.count += segment.count;
        return;
      }
    }
    segments[segmentHead] = segment;
    segmentHead = (segmentHead + 1) % kSegments;
    segmentCount = std::min(segmentCount + 1, kSegments);
  }

  // The channel frame and ring index reached by the listener.
  std::pair<std::int64_t, std::int64_t> Heard(std::int64_t heard) const {
    for (std::size_t i = 0; i < segmentCount; ++i) {
      const Segment& s = segments[(segmentHead + kSegments - 1 - i) % kSegments];
      if (s.deviceFrame <= heard) {
        const std::int64_t into = std::min(s.count, heard - s.deviceFrame);
        return {s.position + into, s.ring + into};
      }
    }
    return {basePosition, baseRing};
  }

  // Forgets what was mixed from device frame `frame` on; those frames of the
  // channel are mixed again next.
  void TakeBack(std::int64_t frame) {
    while (segmentCount > 0) {
      Segment& last = segments[(segmentHead + kSegments - 1) % kSegments];
      if (last.deviceFrame < frame) {
        last.count = std::min(last.count, frame - last.deviceFrame);
        break;
      }
      segmentHead = (segmentHead + kSegments - 1) % kSegments;
      --segmentCount;
    }
    mixed = Heard(frame).second;
    if (endDeviceFrame >= frame) {
      endDeviceFrame = -1;
    }
  }

  // Copies frames into the ring from index `at` (the ring wraps).
  void Store(std::int64_t at, std::span<const float> stereo) {
    auto index = static_cast<std::size_t>(at) % kRingFrames;
    while (!stereo.empty()) {
      const std::size_t run = std::min(stereo.size(), (kRingFrames - index) * kDeviceChannels);
      std::copy_n(stereo.data(), run, ring.data() + index * kDeviceChannels);
      stereo = stereo.subspan(run);
      index = 0;
    }
  }

  float VolumeAt(std::int64_t index) const {
    if (slide.duration == 0 || index >= slide.start + slide.duration) {
      return volume;
    }
    if (index <= slide.start) {
      return slide.from;
    }
    const float t = static_cast<float>(index - slide.start) / static_cast<float>(slide.duration);
    return slide.from + (volume - slide.from) * t;
  }

  // Adds `frames` frames from ring index `mixed` on to `out`, times the volume.
  void MixFromRing(float* __restrict out, std::size_t frames) const {
    std::int64_t index = mixed;
    while (frames > 0) {
      const auto at = static_cast<std::size_t>(index) % kRingFrames;
      const std::size_t run = std::min(frames, kRingFrames - at);
      const float* __restrict in = ring.data() + at * kDeviceChannels;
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
};

MixingAudioLibrary::MixingAudioLibrary(std::unique_ptr<Output> output)
    : output_(std::move(output)), decodeScratch_(kChunkFrames * kDeviceChannels) {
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
    const std::lock_guard lock(stateMutex_);
    mixedFrames_ = 0;  // the output counts its frames from Open
  }
  {
    const std::lock_guard lock(decodeWakeMutex_);
    stopDecoding_ = false;
  }
  decodeThread_ = std::thread([this] { RunDecoding(); });
  if (!output_->Open([this](std::span<float> out, std::int64_t restartAt) { return Mix(out, restartAt); })) {
    StopDecodingThread();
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
  // Waits for a read in progress: a file system that stalls stalls this too.
  StopDecodingThread();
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
  for (;;) {
    // Waits for a queued callback, or until the next end to be heard is:
    // the mixer notices an end only when the output asks for frames, which
    // on a deep buffer may be a tenth of a second after it is heard.
    const std::chrono::nanoseconds untilNextEnd = FinishHeardEnds();
    std::unique_lock queueLock(queueMutex_);
    queueReady_.wait_for(queueLock, untilNextEnd, [this] {
      return stopCallbacks_ || !queue_.empty() || endMixed_ || !notices_.empty();
    });
    endMixed_ = false;
    if (!notices_.empty()) {
      // Said here, not by the mixer: writing to stderr may block.
      std::vector<std::string> notices;
      notices.swap(notices_);
      queueLock.unlock();
      for (const std::string& name : notices) {
        std::fprintf(stderr, "moxvale2: %s: the file is not read in time; silence until it is\n",
                     name.c_str());
      }
      queueLock.lock();
    }
    if (stopCallbacks_) {
      return;
    }
    if (queue_.empty()) {
      continue;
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
  }
}

std::chrono::nanoseconds MixingAudioLibrary::FinishHeardEnds() {
  // Never sooner than this after the last look: a clock that stands still
  // (a server gone) does not make the thread spin.
  constexpr std::chrono::nanoseconds kShortestWait = std::chrono::milliseconds(10);
  constexpr std::chrono::nanoseconds kNoEnd = std::chrono::hours(1);
  std::int64_t framesToNextEnd = -1;
  {
    const std::lock_guard lock(stateMutex_);
    const std::int64_t heard = output_->HeardFrames();
    for (auto& [handle, data] : channels_) {
      FinishIfHeard(handle, *data, heard);
      if (!data->ended && data->endDeviceFrame >= 0) {
        const std::int64_t left = data->endDeviceFrame - heard;
        framesToNextEnd = framesToNextEnd < 0 ? left : std::min(framesToNextEnd, left);
      }
    }
  }
  if (framesToNextEnd < 0) {
    return kNoEnd;
  }
  return std::max(kShortestWait, std::chrono::nanoseconds(framesToNextEnd * 1'000'000'000 / kDeviceRate));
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
  return AddChannel(std::move(opened.decoder), path);
}

Channel MixingAudioLibrary::AddChannel(std::unique_ptr<Decoder> decoder, std::string name) {
  if (!initialized_.load()) {
    Fail(AudioError::NoDevice);
    return 0;
  }
  auto data = std::make_shared<ChannelData>(std::move(decoder), std::move(name));
  // The first frames are decoded here, by the opener, so a Play finds them
  // at once; the decoding thread keeps the channel ahead from then on.
  const std::size_t first = data->decoder->Read(
      std::span(data->ring)
          .first(static_cast<std::size_t>(std::min(kAheadFrames, data->length)) * kDeviceChannels));
  data->decoded = static_cast<std::int64_t>(first);
  data->decodedPosition = data->decoder->PositionFrames();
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
  WakeDecoder();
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
    TakeBackUnheard();
    closing = std::move(it->second);
    channels_.erase(it);
  }
  TellOutput();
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

template <typename Action>
bool MixingAudioLibrary::ChangeChannel(Channel channel, Action&& action) {
  const bool done = WithChannel(channel, false, [&](ChannelData& data) {
    TakeBackUnheard();
    return action(data);
  });
  TellOutput();
  return done;
}

void MixingAudioLibrary::TakeBackUnheard() {
  const std::int64_t margin = output_->RewindMargin();
  if (margin < 0) {
    return;
  }
  const std::int64_t from = std::min(mixedFrames_, output_->HeardFrames() + margin);
  if (from < mixedFrames_) {
    TakeBackTo(from);
    tookBack_ = true;
  }
}

void MixingAudioLibrary::TakeBackTo(std::int64_t frame) {
  for (auto& entry : channels_) {
    entry.second->TakeBack(frame);
  }
  mixedFrames_ = frame;
}

void MixingAudioLibrary::TellOutput() {
  bool takenBack = false;
  bool playing = false;
  {
    const std::lock_guard lock(stateMutex_);
    takenBack = std::exchange(tookBack_, false);
    const std::int64_t heard = output_->HeardFrames();
    for (const auto& entry : channels_) {
      playing = playing || (entry.second->requested == ChannelState::Playing && !Ended(*entry.second, heard));
    }
  }
  output_->Changed(takenBack, playing);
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

bool MixingAudioLibrary::SeekTo(ChannelData& data, std::int64_t frame) {
  // Requires stateMutex_. The decoding thread seeks and fills; until then the
  // channel sounds silent (the output takes that back once the frames come).
  TakeBackUnheard();
  if (!data.StartsAt(frame)) {
    data.ResetTimeline(frame);
  }
  return true;
}

bool MixingAudioLibrary::Play(Channel channel, bool restart) {
  const bool done = WithChannel(channel, false, [this, restart](ChannelData& data) {
    TakeBackUnheard();
    // An ended channel has nothing left to play; playing it again starts over.
    if (restart || Ended(data, output_->HeardFrames())) {
      SeekTo(data, 0);
    }
    data.requested = ChannelState::Playing;
    return true;
  });
  WakeDecoder();
  TellOutput();
  return done;
}

bool MixingAudioLibrary::Pause(Channel channel) {
  return ChangeChannel(channel, [this](ChannelData& data) {
    if (data.requested != ChannelState::Playing || Ended(data, output_->HeardFrames())) {
      return Fail(AudioError::NotPlaying);
    }
    data.requested = ChannelState::Paused;
    return true;
  });
}

bool MixingAudioLibrary::Stop(Channel channel) {
  return ChangeChannel(channel, [](ChannelData& data) {
    data.requested = ChannelState::Stopped;
    return true;
  });
}

bool MixingAudioLibrary::SetVolume(Channel channel, float volume) {
  if (std::isnan(volume)) {
    return Fail(AudioError::Unknown);
  }
  const float level = std::clamp(volume, 0.0f, 1.0f);
  // The level the channel already plays at changes nothing that was mixed:
  // nothing is taken back (the engine and the volume knob set it again at
  // every start and track change).
  if (WithChannel(channel, false, [level](const ChannelData& data) {
        return data.slide.duration == 0 && data.volume == level;
      })) {
    return true;
  }
  return ChangeChannel(channel, [level](ChannelData& data) {
    data.volume = level;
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
  return ChangeChannel(channel, [to, frames](ChannelData& data) {
    // The slide runs on the channel's own frames: frame k after this call
    // plays at from + (to - from) * k / frames.
    data.slide = {data.VolumeAt(data.mixed), data.mixed, frames};
    data.volume = to;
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
    if (data->requested != ChannelState::Playing || Ended(*data, output_->HeardFrames())) {
      return Fail(AudioError::NotPlaying);
    }
    // The last 1,024 frames the listener heard, oldest first, in mono.
    const std::int64_t end = data->Heard(output_->HeardFrames()).second;
    for (std::size_t i = 0; i < kFftFrames; ++i) {
      const std::int64_t index = end - kFftFrames + static_cast<std::int64_t>(i);
      if (index < 0) {
        fftInput_[i] = 0.0f;
        continue;
      }
      const float* frame =
          data->ring.data() + (static_cast<std::size_t>(index) % kRingFrames) * kDeviceChannels;
      fftInput_[i] = 0.5f * (frame[0] + frame[1]);
    }
  }
  if (!analyzer_) {
    // Made at the first use rather than in Init: FFTW's first plan takes
    // milliseconds that would otherwise delay the first sound.
    analyzer_ = std::make_unique<SpectrumAnalyzer>();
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
  const bool done = ChangeChannel(channel, [this, bytes](ChannelData& data) {
    if (bytes < 0 || bytes > data.length * kBytesPerFrame) {
      return Fail(AudioError::BadPosition);
    }
    return SeekTo(data, bytes / kBytesPerFrame);
  });
  WakeDecoder();
  return done;
}

void MixingAudioLibrary::DescribeTrack(const std::string& title, const std::string& artist) {
  output_->DescribeTrack(title, artist);
}

std::int64_t MixingAudioLibrary::Mix(std::span<float> out, std::int64_t restartAt) {
  if (output_->WaitsForDecoding()) {
    WaitForDecoding();
  }
  std::fill(out.begin(), out.end(), 0.0f);
  bool queued = false;
  bool endMixed = false;
  bool underran = false;
  std::int64_t start = 0;
  {
    const std::lock_guard lock(stateMutex_);
    if (restartAt != Output::kContinue && restartAt < mixedFrames_) {
      TakeBackTo(restartAt);
    }
    start = mixedFrames_;
    const std::int64_t heard = output_->HeardFrames();
    for (auto& [handle, data] : channels_) {
      queued = FinishIfHeard(handle, *data, heard) || queued;
    }
    for (std::size_t done = 0; done < out.size();) {
      const std::size_t count = std::min(out.size() - done, kMixPeriodFrames * kDeviceChannels);
      for (auto& entry : channels_) {
        endMixed = MixChannel(*entry.second, out.subspan(done, count), mixedFrames_) || endMixed;
      }
      mixedFrames_ += static_cast<std::int64_t>(count / kDeviceChannels);
      done += count;
    }
    underran = std::exchange(underran_, false);
  }
  if (endMixed) {
    // The callback thread times the end from now on.
    const std::lock_guard queueLock(queueMutex_);
    endMixed_ = true;
  }
  if (queued || endMixed || underran) {
    queueReady_.notify_one();
  }
  // What was mixed is room for the decoding thread to fill.
  WakeDecoder();
  return start;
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

bool MixingAudioLibrary::MixChannel(ChannelData& data, std::span<float> out, std::int64_t deviceFrame) {
  if (data.requested != ChannelState::Playing || data.endDeviceFrame >= 0) {
    return false;
  }
  // Only what the decoding thread already put in the ring is mixed; a
  // channel it has not caught up with is silent meanwhile (an underrun).
  const std::size_t wanted = out.size() / kDeviceChannels;
  const auto frames = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(wanted), data.decoded - data.mixed));
  data.stalled = frames < wanted && !data.DecodedToEnd();
  if (data.stalled) {
    data.starved = true;
    // Said once per channel; not right after a seek, whose first fill is
    // simply on its way.
    if (!data.underrunReported && data.pendingSeek < 0) {
      data.underrunReported = true;
      const std::lock_guard queueLock(queueMutex_);
      notices_.push_back(data.name);
      underran_ = true;  // the callback thread says it
    }
  }
  if (frames == 0 && !data.DecodedToEnd()) {
    return false;
  }
  const std::int64_t position = data.decodedPosition - (data.decoded - data.mixed);
  data.AddSegment({deviceFrame, position, static_cast<std::int64_t>(frames), data.mixed});
  data.MixFromRing(out.data(), frames);
  data.mixed += static_cast<std::int64_t>(frames);
  if (data.mixed == data.decoded && data.DecodedToEnd()) {
    data.endDeviceFrame = deviceFrame + static_cast<std::int64_t>(frames);
    return true;
  }
  return false;
}

void MixingAudioLibrary::WakeDecoder() {
  {
    const std::lock_guard lock(decodeWakeMutex_);
    ++decodeWakes_;
  }
  decodeWake_.notify_one();
}

void MixingAudioLibrary::WaitForDecoding() {
  std::unique_lock lock(decodeWakeMutex_);
  const std::uint64_t ticket = ++decodeWakes_;
  decodeWake_.notify_one();
  decodeIdle_.wait(lock, [&] { return stopDecoding_ || decodeIdleAt_ >= ticket; });
}

void MixingAudioLibrary::StopDecodingThread() {
  {
    const std::lock_guard lock(decodeWakeMutex_);
    stopDecoding_ = true;
  }
  decodeWake_.notify_all();
  decodeIdle_.notify_all();
  if (decodeThread_.joinable()) {
    decodeThread_.join();
  }
}

void MixingAudioLibrary::RunDecoding() {
  for (;;) {
    std::uint64_t ticket = 0;
    {
      const std::lock_guard lock(decodeWakeMutex_);
      if (stopDecoding_) {
        return;
      }
      ticket = decodeWakes_;
    }
    std::optional<DecodeWork> work;
    {
      const std::lock_guard lock(stateMutex_);
      work = NextDecodeWork();
    }
    if (work) {
      if (Decode(*work)) {
        TellOutput();
      }
      continue;
    }
    // Nothing to fill: idle until the mixer, a seek or an open wakes it.
    std::unique_lock lock(decodeWakeMutex_);
    decodeIdleAt_ = ticket;
    decodeIdle_.notify_all();
    decodeWake_.wait(lock, [&] { return stopDecoding_ || decodeWakes_ != ticket; });
  }
}

std::optional<MixingAudioLibrary::DecodeWork> MixingAudioLibrary::NextDecodeWork() {
  const std::int64_t heard = output_->HeardFrames();
  std::optional<DecodeWork> best;
  std::int64_t bestAhead = 0;
  for (auto& entry : channels_) {
    ChannelData& data = *entry.second;
    const std::int64_t room = std::clamp<std::int64_t>(data.Room(heard), 0, kChunkFrames);
    if (data.pendingSeek >= 0) {
      // A seek comes before any channel's top-up: the listener waits for it.
      return DecodeWork{entry.second, data.pendingSeek, data.generation, room};
    }
    const std::int64_t ahead = data.decoded - data.mixed;
    if (data.ended || data.DecodedToEnd() || ahead >= kAheadFrames || room < kLeastChunkFrames) {
      continue;
    }
    if (!best || ahead < bestAhead) {
      best = DecodeWork{entry.second, -1, data.generation, room};
      bestAhead = ahead;
    }
  }
  return best;
}

bool MixingAudioLibrary::Decode(const DecodeWork& work) {
  ChannelData& data = *work.channel;
  // The file is read with no library lock held: a read that stalls holds up
  // this channel's next frames, nothing else.
  const std::lock_guard decodeLock(data.decodeMutex);
  const bool sought = work.seek < 0 || data.decoder->Seek(work.seek);
  const std::size_t got =
      sought ? data.decoder->Read(
                   std::span(decodeScratch_).first(static_cast<std::size_t>(work.frames) * kDeviceChannels))
             : 0;
  const std::lock_guard lock(stateMutex_);
  if (data.generation != work.generation) {
    return false;  // sent elsewhere meanwhile: the next fill seeks again
  }
  data.pendingSeek = -1;
  if (sought) {
    data.Store(data.decoded, std::span(decodeScratch_).first(got * kDeviceChannels));
    data.decoded += static_cast<std::int64_t>(got);
    data.decodedPosition = data.decoder->PositionFrames();
  } else {
    data.decodedPosition = data.length;  // a source that refuses the seek ends where it stands
  }
  if (!data.starved) {
    return false;
  }
  // The mixer played silence for want of these frames: what the output
  // still holds of it is taken back and mixed again with them.
  data.starved = false;
  TakeBackUnheard();
  return true;
}

}  // namespace moxvale::playback::audio
