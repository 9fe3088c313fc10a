#include "playback/audio/mixing_audio_library.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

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

}  // namespace

MixingAudioLibrary::MixingAudioLibrary(std::unique_ptr<Output> output)
    : output_(std::move(output)),
      ends_(table_, *output_),
      decoding_(table_, *output_, ends_, [this] { TellOutput(); }),
      mixer_(table_, *output_, decoding_, ends_) {}

MixingAudioLibrary::~MixingAudioLibrary() {
  Free();
}

bool MixingAudioLibrary::Init() {
  if (initialized_.load()) {
    return Succeed();
  }
  ends_.Stop();
  {
    const std::lock_guard lock(table_.mutex);
    table_.mixedFrames = 0;  // the output counts its frames from Open
  }
  decoding_.Start();
  if (!output_->Open(
          [this](std::span<float> out, std::int64_t restartAt) { return mixer_.Mix(out, restartAt); })) {
    decoding_.Stop();
    return Fail(AudioError::NoDevice);
  }
  ends_.Start();
  initialized_.store(true);
  return Succeed();
}

void MixingAudioLibrary::Free() {
  initialized_.store(false);
  output_->Close();
  decoding_.Stop();
  ends_.Stop();
  std::unordered_map<Channel, ChannelPtr> closing;
  {
    const std::lock_guard lock(table_.mutex);
    closing.swap(table_.channels);
  }
  // The decoders close here, outside the lock.
  closing.clear();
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
  auto data = std::make_shared<ChannelRecord>(std::move(decoder), std::move(name));
  // The first frames are decoded here, by the opener, so a Play finds them
  // at once; the decoding thread keeps the channel ahead from then on.
  std::vector<float> first(static_cast<std::size_t>(std::min(kAheadFrames, data->length)) * kDeviceChannels);
  first.resize(data->decoder->Read(first) * kDeviceChannels);
  data->timeline.AddDecoded(first);
  data->timeline.decodedPosition = data->decoder->PositionFrames();
  const Channel handle = NextHandle();
  bool added = false;
  {
    const std::lock_guard lock(table_.mutex);
    // Free may have run meanwhile; then the decoder closes below, unlocked.
    if (initialized_.load()) {
      table_.channels.emplace(handle, std::move(data));
      added = true;
    }
  }
  if (!added) {
    Fail(AudioError::NoDevice);
    return 0;
  }
  decoding_.Wake();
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
    const std::lock_guard lock(table_.mutex);
    auto it = table_.channels.find(channel);
    if (it == table_.channels.end()) {
      return Fail(AudioError::BadHandle);
    }
    table_.TakeBackUnheard(*output_);
    closing = std::move(it->second);
    table_.channels.erase(it);
    // A channel queued after this one plays on from where the mix put it
    // when this one's end was mixed; otherwise it waits for its own owner.
    if (closing->timeline.ended || closing->timeline.endDeviceFrame >= 0) {
      for (auto& entry : table_.channels) {
        if (entry.second->follows == channel) {
          entry.second->follows = 0;
        }
      }
    }
  }
  TellOutput();
  // The decoder closes here, outside the lock (or later, on the decoding
  // thread, when a read of it is under way).
  closing.reset();
  return Succeed();
}

AudioError MixingAudioLibrary::LastError() const {
  return lastError;
}

template <typename Result, typename Action>
Result MixingAudioLibrary::WithChannel(Channel channel, Result failed, Action&& action) {
  const std::lock_guard lock(table_.mutex);
  auto it = table_.channels.find(channel);
  if (it == table_.channels.end()) {
    Fail(AudioError::BadHandle);
    return failed;
  }
  lastError = AudioError::Ok;
  return action(*it->second);
}

template <typename Action>
bool MixingAudioLibrary::ChangeChannel(Channel channel, Action&& action) {
  const bool done = WithChannel(channel, false, [&](ChannelRecord& data) {
    table_.TakeBackUnheard(*output_);
    return action(data);
  });
  TellOutput();
  return done;
}

bool MixingAudioLibrary::WaitsToFollow(const ChannelRecord& data) const {
  if (data.follows == 0) {
    return false;
  }
  const auto previous = table_.channels.find(data.follows);
  return previous == table_.channels.end() ||
         (!previous->second->timeline.ended && previous->second->timeline.endDeviceFrame < 0);
}

void MixingAudioLibrary::TellOutput() {
  bool takenBack = false;
  bool playing = false;
  {
    const std::lock_guard lock(table_.mutex);
    takenBack = std::exchange(table_.tookBack, false);
    const std::int64_t heard = output_->HeardFrames();
    for (const auto& entry : table_.channels) {
      const ChannelRecord& data = *entry.second;
      playing = playing || (data.requested == ChannelState::Playing && !data.timeline.EndHeard(heard) &&
                            !WaitsToFollow(data));
    }
  }
  output_->Changed(takenBack, playing);
}

ChannelState MixingAudioLibrary::State(Channel channel) {
  return WithChannel(channel, ChannelState::Stopped, [this](ChannelRecord& data) {
    if (data.timeline.EndHeard(output_->HeardFrames())) {
      return ChannelState::Stopped;
    }
    if (data.requested == ChannelState::Playing && data.stalled) {
      return ChannelState::Stalled;
    }
    return data.requested;
  });
}

void MixingAudioLibrary::SeekTo(ChannelRecord& data, std::int64_t frame) {
  table_.TakeBackUnheard(*output_);
  // A channel still at that frame keeps what was decoded from it.
  if (!data.timeline.StartsAt(frame)) {
    data.Restart(frame);
    decoding_.Wake();
  }
}

bool MixingAudioLibrary::Play(Channel channel, bool restart) {
  return ChangeChannel(channel, [this, restart](ChannelRecord& data) {
    // An ended channel has nothing left to play; playing it again starts over.
    if (restart || data.timeline.EndHeard(output_->HeardFrames())) {
      SeekTo(data, 0);
    }
    data.requested = ChannelState::Playing;
    return true;
  });
}

bool MixingAudioLibrary::Pause(Channel channel) {
  return ChangeChannel(channel, [this](ChannelRecord& data) {
    if (data.requested != ChannelState::Playing || data.timeline.EndHeard(output_->HeardFrames())) {
      return Fail(AudioError::NotPlaying);
    }
    data.requested = ChannelState::Paused;
    return true;
  });
}

bool MixingAudioLibrary::Stop(Channel channel) {
  return ChangeChannel(channel, [](ChannelRecord& data) {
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
  if (WithChannel(channel, false, [level](const ChannelRecord& data) {
        return data.timeline.slide.duration == 0 && data.timeline.volume == level;
      })) {
    return true;
  }
  return ChangeChannel(channel, [level](ChannelRecord& data) {
    data.timeline.volume = level;
    data.timeline.slide.duration = 0;
    return true;
  });
}

bool MixingAudioLibrary::SlideVolume(Channel channel, float target, std::uint32_t durationMs) {
  if (std::isnan(target)) {
    return Fail(AudioError::Unknown);
  }
  const float to = std::clamp(target, 0.0f, 1.0f);
  const std::int64_t frames = (std::int64_t{durationMs} * kDeviceRate + 500) / 1000;
  return ChangeChannel(channel, [to, frames](ChannelRecord& data) {
    // The slide runs on the channel's own frames: frame k after this call
    // plays at from + (to - from) * k / frames.
    ChannelTimeline& timeline = data.timeline;
    timeline.slide = {timeline.VolumeAt(timeline.mixed), timeline.mixed, frames};
    timeline.volume = to;
    return true;
  });
}

bool MixingAudioLibrary::SetEndSync(Channel channel, EndSyncProc proc, void* user) {
  return WithChannel(channel, false, [proc, user](ChannelRecord& data) {
    data.syncProc = proc;
    data.syncUser = user;
    return true;
  });
}

bool MixingAudioLibrary::GetFft(Channel channel, std::span<float, kFftBins> out) {
  const AudioError error = spectrum_.Read(table_, *output_, channel, out);
  return error == AudioError::Ok ? Succeed() : Fail(error);
}

std::int64_t MixingAudioLibrary::Position(Channel channel) {
  return WithChannel(channel, std::int64_t{-1}, [this](ChannelRecord& data) {
    return data.timeline.Heard(output_->HeardFrames()).first * kBytesPerFrame;
  });
}

std::int64_t MixingAudioLibrary::Length(Channel channel) {
  return WithChannel(channel, std::int64_t{-1},
                     [](ChannelRecord& data) { return data.length * kBytesPerFrame; });
}

double MixingAudioLibrary::BytesToSeconds(Channel channel, std::int64_t bytes) {
  if (!WithChannel(channel, false, [](ChannelRecord&) { return true; })) {
    return -1.0;
  }
  return static_cast<double>(bytes) / static_cast<double>(kBytesPerFrame * kDeviceRate);
}

std::int64_t MixingAudioLibrary::SecondsToBytes(Channel channel, double seconds) {
  if (!WithChannel(channel, false, [](ChannelRecord&) { return true; })) {
    return -1;
  }
  if (!(seconds >= 0.0) || seconds > 1e9) {
    Fail(AudioError::BadPosition);
    return -1;
  }
  return std::llround(seconds * kDeviceRate) * kBytesPerFrame;
}

bool MixingAudioLibrary::SetPosition(Channel channel, std::int64_t bytes) {
  return ChangeChannel(channel, [this, bytes](ChannelRecord& data) {
    if (bytes < 0 || bytes > data.length * kBytesPerFrame) {
      return Fail(AudioError::BadPosition);
    }
    SeekTo(data, bytes / kBytesPerFrame);
    return true;
  });
}

bool MixingAudioLibrary::SetDecodedEndSync(Channel channel, EndSyncProc proc, void* user) {
  return WithChannel(channel, false, [this, channel, proc, user](ChannelRecord& data) {
    data.decodedEndProc = proc;
    data.decodedEndUser = user;
    // A track short enough to be decoded whole when it opened is told at once.
    if (ends_.FinishIfDecoded(channel, data)) {
      ends_.Notify();
    }
    return true;
  });
}

bool MixingAudioLibrary::PlayAfter(Channel next, Channel previous) {
  const bool done = WithChannel(next, false, [this, next, previous](ChannelRecord& data) {
    if (next == previous || !table_.channels.contains(previous)) {
      return Fail(AudioError::BadHandle);
    }
    SeekTo(data, 0);  // a channel just opened keeps what it decoded
    data.follows = previous;
    data.requested = ChannelState::Playing;
    return true;
  });
  TellOutput();
  return done;
}

void MixingAudioLibrary::DescribeTrack(const std::string& title, const std::string& artist) {
  output_->DescribeTrack(title, artist);
}

}  // namespace moxvale::playback::audio
