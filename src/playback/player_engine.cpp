#include "player_engine.h"

#include <thread>
#include <utility>

#include "text/display_text.h"

namespace moxvale::playback {
namespace {

void RealSleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace

PlayerEngine::PlayerEngine(AudioLibrary& audioLibrary, TrackChangedHook onTrackChanged,
                           SleepFunction sleepFunction)
    : audio_(audioLibrary),
      trackChanged_(std::move(onTrackChanged)),
      sleep_(sleepFunction ? std::move(sleepFunction) : SleepFunction(RealSleep)) {
  audio_.Init();
}

PlayerEngine::~PlayerEngine() {
  Destroy();
}

void PlayerEngine::AdoptPlaylist(Playlist playlist) {
  std::lock_guard lock(mutex_);
  if (destroyed_) {
    return;
  }
  ReleaseChannelLocked();
  playlist_ = std::move(playlist);
  first_ = current_ = playlist_.first();
}

const PlaylistEntry* PlayerEngine::First() const {
  std::lock_guard lock(mutex_);
  return first_;
}

const PlaylistEntry* PlayerEngine::Current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

TrackKind PlayerEngine::CurrentKind() const {
  std::lock_guard lock(mutex_);
  return current_ ? current_->kind : TrackKind::Unsupported;
}

Channel PlayerEngine::CurrentChannel() const {
  std::lock_guard lock(mutex_);
  return channel_;
}

float PlayerEngine::Volume() const {
  std::lock_guard lock(mutex_);
  return volume_;
}

void PlayerEngine::SetVolume(float volume) {
  std::lock_guard lock(mutex_);
  if (destroyed_) {
    return;
  }
  volume_ = volume;
  audio_.SetVolume(channel_, volume);
}

OpenResult PlayerEngine::OpenAndPlay() {
  std::lock_guard lock(mutex_);
  return destroyed_ ? OpenResult::NoEntry : OpenAndPlayLocked();
}

OpenResult PlayerEngine::OpenAndPlayLocked() {
  if (audio_.State(channel_) == ChannelState::Stopped) {
    if (current_ == nullptr) {
      return OpenResult::NoEntry;
    }
    // A channel that stopped (faded out, or ended before its callback came)
    // is released rather than left open beside the new one.
    ReleaseChannelLocked();
    channel_ = current_->kind == TrackKind::Stream ? audio_.OpenStream(current_->path)
                                                   : audio_.OpenModule(current_->path);
    channelOpen_ = channel_ != 0;
    lengthChannel_ = 0;  // handles may be reused: a new channel has no known length
    lengthMs_ = 0.0;
    audio_.SetVolume(channel_, volume_);
    if (channel_ == 0) {
      return OpenResult::OpenFailed;
    }
    // A remake is listed under the one who made it.
    const auto& artist = current_->kind == TrackKind::Stream ? current_->remakeAuthor : current_->author;
    audio_.DescribeTrack(text::DisplayText(current_->title.value_or("")),
                         text::DisplayText(artist.value_or("")));
  }
  // Registering again replaces the earlier registration, so a resumed
  // channel still ends with one callback.
  audio_.SetEndSync(channel_, &PlayerEngine::EndSync, this);
  const bool restart = audio_.State(channel_) != ChannelState::Paused;
  audio_.Play(channel_, restart);
  return OpenResult::Playing;
}

void PlayerEngine::ReleaseChannelLocked() {
  if (!channelOpen_) {
    return;
  }
  if (audio_.State(channel_) != ChannelState::Stopped) {
    audio_.Stop(channel_);
  }
  audio_.FreeChannel(channel_);
  channelOpen_ = false;
}

void PlayerEngine::Pause() {
  std::lock_guard lock(mutex_);
  if (!destroyed_) {
    audio_.Pause(channel_);
  }
}

bool PlayerEngine::IsPlaying() {
  std::lock_guard lock(mutex_);
  return !destroyed_ && audio_.State(channel_) == ChannelState::Playing;
}

double PlayerEngine::GetPositionMs() {
  std::lock_guard lock(mutex_);
  if (destroyed_) {
    return 0.0;
  }
  return audio_.BytesToSeconds(channel_, audio_.Position(channel_)) * 1000.0;
}

double PlayerEngine::GetLengthMs() {
  std::lock_guard lock(mutex_);
  if (destroyed_) {
    return 0.0;
  }
  if (lengthChannel_ != channel_) {
    lengthMs_ = audio_.BytesToSeconds(channel_, audio_.Length(channel_)) * 1000.0;
    lengthChannel_ = channel_;
  }
  return lengthMs_;
}

bool PlayerEngine::SeekMs(double ms) {
  std::lock_guard lock(mutex_);
  if (destroyed_) {
    return false;
  }
  const double seconds = ms * 0.001;
  return audio_.SetPosition(channel_, audio_.SecondsToBytes(channel_, seconds));
}

void PlayerEngine::FadeStop() {
  // The mutex is held through the wait, so a track end during the fade
  // cannot swap the channel that is being faded and stopped.
  std::lock_guard lock(mutex_);
  if (destroyed_) {
    return;
  }
  audio_.SlideVolume(channel_, 0.0f, static_cast<std::uint32_t>(kFadeTime.count()));
  sleep_(kFadeTime);
  audio_.Stop(channel_);
}

bool PlayerEngine::Next() {
  std::lock_guard lock(mutex_);
  return !destroyed_ && StepLocked(true);
}

bool PlayerEngine::Previous() {
  std::lock_guard lock(mutex_);
  return !destroyed_ && StepLocked(false);
}

bool PlayerEngine::StepLocked(bool forward) {
  if (current_ == nullptr) {
    return false;
  }
  ReleaseChannelLocked();
  current_ = forward ? current_->next : current_->prev;
  return OpenAndPlayLocked() != OpenResult::OpenFailed;
}

SpectrumRead PlayerEngine::ReadSpectrum() {
  std::lock_guard lock(mutex_);
  if (destroyed_ || audio_.State(channel_) != ChannelState::Playing) {
    return {AudioError::Ok, silentBuffer_};
  }
  if (!audio_.GetFft(channel_, fftBuffer_)) {
    return {audio_.LastError(), silentBuffer_};
  }
  for (float& value : fftBuffer_) {
    value *= spectrumGain_;
  }
  return {AudioError::Ok, fftBuffer_};
}

void PlayerEngine::FreePlaylist() {
  std::lock_guard lock(mutex_);
  ReleaseChannelLocked();  // no entry, no channel
  playlist_.Clear();
  first_ = current_ = nullptr;
}

void PlayerEngine::Destroy() {
  {
    std::lock_guard lock(mutex_);
    if (destroyed_) {
      return;
    }
    destroyed_ = true;  // a callback that gets the mutex from now on does nothing
  }
  // Free waits for a callback in flight, which may be waiting for the
  // mutex: it must not be held here.
  audio_.Free();
  std::lock_guard lock(mutex_);
  channelOpen_ = false;  // Free closed it
  playlist_.Clear();
  first_ = current_ = nullptr;
}

void PlayerEngine::EndSync(Channel channel, void* user) {
  static_cast<PlayerEngine*>(user)->OnTrackEnd(channel);
}

void PlayerEngine::OnTrackEnd(Channel ended) {
  TrackKind playing = TrackKind::Unsupported;
  {
    std::lock_guard lock(mutex_);
    if (destroyed_ || current_ == nullptr || !channelOpen_ || ended != channel_) {
      return;  // destroyed, empty, or a stale end: the engine has moved on
    }
    // Each entry is tried at most once, the ended one last: after a whole
    // lap without success `current_` is the ended entry again, silent.
    bool opened = false;
    for (std::size_t tried = 0; tried < playlist_.size() && !opened; ++tried) {
      ReleaseChannelLocked();
      current_ = current_->next;
      opened = OpenAndPlayLocked() == OpenResult::Playing;
    }
    if (!opened) {
      return;  // nothing changed for the listener: the same entry, not playing
    }
    playing = current_->kind;
  }
  if (trackChanged_) {
    trackChanged_(playing);
  }
}

std::unique_ptr<PlayerEngine> CreatePlayerEngine(AudioLibrary& audio,
                                                 PlayerEngine::TrackChangedHook trackChanged,
                                                 PlayerEngine::SleepFunction sleep) {
  return std::make_unique<PlayerEngine>(audio, std::move(trackChanged), std::move(sleep));
}

}  // namespace moxvale::playback
