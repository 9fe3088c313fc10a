#include "playback/audio/mixing_audio_library.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace moxvale::playback::audio {
namespace {

// Ids are unique for the whole run, across libraries and re-inits, so a
// stale id can never reach a newer channel.
TrackId NextId() {
  static std::atomic<std::uint64_t> next{1};
  return TrackId(next.fetch_add(1));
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

Outcome MixingAudioLibrary::Init() {
  if (initialized_.load()) {
    return {};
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
    return Failure(AudioError::NoDevice);
  }
  ends_.Start();
  initialized_.store(true);
  return {};
}

void MixingAudioLibrary::Free() {
  initialized_.store(false);
  TakeOpenedAhead();  // dropped once its thread is done
  output_->Close();
  decoding_.Stop();
  ends_.Stop();
  std::unordered_map<TrackId, ChannelPtr, TrackIdHash> closing;
  {
    const std::lock_guard lock(table_.mutex);
    closing.swap(table_.channels);
  }
  // The decoders close here, outside the lock.
  closing.clear();
}

Result<Track> MixingAudioLibrary::OpenStream(const std::string& path) {
  return Open(path, false);
}
Result<Track> MixingAudioLibrary::OpenModule(const std::string& path) {
  return Open(path, true);
}

void MixingAudioLibrary::OpenAhead(const std::string& path, bool module) {
  TakeOpenedAhead();  // an earlier one is dropped
  try {
    std::future<OpenResult> result =
        std::async(std::launch::async, [this, path, module] { return OpenDecoder(path, module); });
    const std::lock_guard lock(aheadMutex_);
    ahead_ = OpenedAhead{path, module, std::move(result)};
  } catch (const std::system_error&) {
    // No thread to spare: the open does it all when it comes.
  }
}

std::optional<MixingAudioLibrary::OpenedAhead> MixingAudioLibrary::TakeOpenedAhead() {
  const std::lock_guard lock(aheadMutex_);
  return std::exchange(ahead_, std::nullopt);
}

Result<Track> MixingAudioLibrary::Open(const std::string& path, bool module) {
  try {
    return OpenChannel(path, module);
  } catch (const std::bad_alloc&) {
    // A file too big for the memory left is refused like a damaged one.
    return Failure(AudioError::Unknown);
  }
}

Result<Track> MixingAudioLibrary::OpenChannel(const std::string& path, bool module) {
  if (!initialized_.load()) {
    return Failure(AudioError::NoDevice);
  }
  // Opening and decoding set-up are slow; they run before any lock is taken.
  std::optional<OpenedAhead> ahead = TakeOpenedAhead();
  OpenResult opened = ahead && ahead->path == path && ahead->module == module ? ahead->result.get()
                                                                              : OpenDecoder(path, module);
  if (!opened.decoder) {
    return Failure(opened.error);
  }
  return AddChannel(std::move(opened.decoder), path);
}

Result<Track> MixingAudioLibrary::AddChannel(std::unique_ptr<Decoder> decoder, std::string name) {
  if (!initialized_.load()) {
    return Failure(AudioError::NoDevice);
  }
  auto data = std::make_shared<ChannelRecord>(std::move(decoder), std::move(name));
  // The first frames are decoded here, by the opener, so a Play finds them
  // at once; the decoding thread keeps the channel ahead from then on.
  std::vector<float> first(static_cast<std::size_t>(std::min(kAheadFrames, data->length)) * kDeviceChannels);
  first.resize(data->decoder->Read(first) * kDeviceChannels);
  data->timeline.AddDecoded(first);
  data->timeline.decodedPosition = data->decoder->PositionFrames();
  const TrackId handle = NextId();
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
    return Failure(AudioError::NoDevice);
  }
  decoding_.Wake();
  return MakeTrack(handle);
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

void MixingAudioLibrary::Release(TrackId channel) {
  ChannelPtr closing;
  {
    const std::lock_guard lock(table_.mutex);
    auto it = table_.channels.find(channel);
    if (it == table_.channels.end()) {
      return;  // closed by Free
    }
    table_.TakeBackUnheard(*output_);
    closing = std::move(it->second);
    table_.channels.erase(it);
    // A channel queued after this one plays on from where the mix put it
    // when this one's end was mixed; otherwise it waits for its own owner.
    if (closing->timeline.ended || closing->timeline.endDeviceFrame >= 0) {
      for (auto& entry : table_.channels) {
        if (entry.second->follows == channel) {
          entry.second->follows = TrackId{};
        }
      }
    }
  }
  TellOutput();
  // The decoder closes here, outside the lock (or later, on the decoding
  // thread, when a read of it is under way).
  closing.reset();
}

template <typename Action>
auto MixingAudioLibrary::WithChannel(const Track& track, Action&& action)
    -> decltype(action(std::declval<ChannelRecord&>())) {
  const std::lock_guard lock(table_.mutex);
  auto it = table_.channels.find(track.id());
  if (it == table_.channels.end()) {
    return Failure(AudioError::BadHandle);
  }
  return action(*it->second);
}

template <typename Action>
Outcome MixingAudioLibrary::ChangeChannel(const Track& track, Action&& action) {
  Outcome done = WithChannel(track, [&](ChannelRecord& data) -> Outcome {
    table_.TakeBackUnheard(*output_);
    return action(data);
  });
  TellOutput();
  return done;
}

bool MixingAudioLibrary::WaitsToFollow(const ChannelRecord& data) const {
  if (!data.follows) {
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

ChannelState MixingAudioLibrary::State(const Track& track) {
  return WithChannel(track,
                     [this](ChannelRecord& data) -> Result<ChannelState> {
                       if (data.timeline.EndHeard(output_->HeardFrames())) {
                         return ChannelState::Stopped;
                       }
                       if (data.requested == ChannelState::Playing && data.stalled) {
                         return ChannelState::Stalled;
                       }
                       return data.requested;
                     })
      .value_or(ChannelState::Stopped);
}

void MixingAudioLibrary::SeekTo(ChannelRecord& data, std::int64_t frame) {
  table_.TakeBackUnheard(*output_);
  // A channel still at that frame keeps what was decoded from it.
  if (!data.timeline.StartsAt(frame)) {
    data.Restart(frame);
    decoding_.Wake();
  }
}

Outcome MixingAudioLibrary::Play(const Track& track, bool restart) {
  return ChangeChannel(track, [this, restart](ChannelRecord& data) -> Outcome {
    // An ended channel has nothing left to play; playing it again starts over.
    if (restart || data.timeline.EndHeard(output_->HeardFrames())) {
      SeekTo(data, 0);
    }
    data.requested = ChannelState::Playing;
    return {};
  });
}

Outcome MixingAudioLibrary::Pause(const Track& track) {
  return ChangeChannel(track, [this](ChannelRecord& data) -> Outcome {
    if (data.requested != ChannelState::Playing || data.timeline.EndHeard(output_->HeardFrames())) {
      return Failure(AudioError::NotPlaying);
    }
    data.requested = ChannelState::Paused;
    return {};
  });
}

Outcome MixingAudioLibrary::Stop(const Track& track) {
  return ChangeChannel(track, [](ChannelRecord& data) -> Outcome {
    data.requested = ChannelState::Stopped;
    return {};
  });
}

Outcome MixingAudioLibrary::SetVolume(const Track& track, float volume) {
  if (std::isnan(volume)) {
    return Failure(AudioError::Unknown);
  }
  const float level = std::clamp(volume, 0.0f, 1.0f);
  // The level the channel already plays at changes nothing that was mixed:
  // nothing is taken back (the engine and the volume knob set it again at
  // every start and track change).
  const Result<bool> unchanged = WithChannel(track, [level](const ChannelRecord& data) -> Result<bool> {
    return data.timeline.slide.duration == 0 && data.timeline.volume == level;
  });
  if (!unchanged) {
    return Failure(unchanged.error());
  }
  if (*unchanged) {
    return {};
  }
  return ChangeChannel(track, [level](ChannelRecord& data) -> Outcome {
    data.timeline.volume = level;
    data.timeline.slide.duration = 0;
    return {};
  });
}

Outcome MixingAudioLibrary::SlideVolume(const Track& track, float target,
                                        std::chrono::milliseconds duration) {
  if (std::isnan(target) || duration.count() < 0) {
    return Failure(AudioError::Unknown);
  }
  const float to = std::clamp(target, 0.0f, 1.0f);
  const std::int64_t frames = std::chrono::round<Frames>(duration).count();
  return ChangeChannel(track, [to, frames](ChannelRecord& data) -> Outcome {
    // The slide runs on the channel's own frames: frame k after this call
    // plays at from + (to - from) * k / frames.
    ChannelTimeline& timeline = data.timeline;
    timeline.slide = {timeline.VolumeAt(timeline.mixed), timeline.mixed, frames};
    timeline.volume = to;
    return {};
  });
}

Outcome MixingAudioLibrary::SetEndSync(const Track& track, TrackCallback callback) {
  return WithChannel(track, [&callback](ChannelRecord& data) -> Outcome {
    data.onEnd = std::move(callback);
    return {};
  });
}

Outcome MixingAudioLibrary::GetFft(const Track& track, std::span<float, kFftBins> out) {
  const AudioError error = spectrum_.Read(table_, *output_, track.id(), out);
  if (error != AudioError::Ok) {
    return Failure(error);
  }
  return {};
}

Result<Frames> MixingAudioLibrary::Position(const Track& track) {
  return WithChannel(track, [this](ChannelRecord& data) -> Result<Frames> {
    return Frames(data.timeline.Heard(output_->HeardFrames()).first);
  });
}

Result<Frames> MixingAudioLibrary::Length(const Track& track) {
  return WithChannel(track, [](ChannelRecord& data) -> Result<Frames> { return Frames(data.length); });
}

Outcome MixingAudioLibrary::SetPosition(const Track& track, Frames position) {
  return ChangeChannel(track, [this, position](ChannelRecord& data) -> Outcome {
    if (position.count() < 0 || position.count() > data.length) {
      return Failure(AudioError::BadPosition);
    }
    SeekTo(data, position.count());
    return {};
  });
}

Outcome MixingAudioLibrary::SetDecodedEndSync(const Track& track, TrackCallback callback) {
  return WithChannel(track, [this, &track, &callback](ChannelRecord& data) -> Outcome {
    data.onDecodedEnd = std::move(callback);
    // A track short enough to be decoded whole when it opened is told at once.
    if (ends_.FinishIfDecoded(track.id(), data)) {
      ends_.Notify();
    }
    return {};
  });
}

Outcome MixingAudioLibrary::PlayAfter(const Track& next, const Track& previous) {
  Outcome done = WithChannel(next, [this, &next, &previous](ChannelRecord& data) -> Outcome {
    if (next.id() == previous.id() || !table_.channels.contains(previous.id())) {
      return Failure(AudioError::BadHandle);
    }
    SeekTo(data, 0);  // a channel just opened keeps what it decoded
    data.follows = previous.id();
    data.requested = ChannelState::Playing;
    return {};
  });
  TellOutput();
  return done;
}

void MixingAudioLibrary::DescribeTrack(const std::string& title, const std::string& artist) {
  output_->DescribeTrack(title, artist);
}

}  // namespace moxvale::playback::audio
