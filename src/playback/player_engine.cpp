#include "playback/player_engine.h"

#include <string>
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
  Channel leaving = 0;
  {
    std::lock_guard lock(mutex_);
    if (destroyed_) {
      return;
    }
    leaving = ClaimLocked();
    std::swap(playlist_, playlist);  // the former ring goes with `playlist`
    current_ = playlist_.first();
  }
  Discard(leaving);
}

const PlaylistEntry* PlayerEngine::First() const {
  std::lock_guard lock(mutex_);
  return playlist_.first();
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
  std::unique_lock lock(mutex_);
  if (destroyed_) {
    return OpenResult::NoEntry;
  }
  if (audio_.State(channel_) != ChannelState::Stopped) {
    StartChannelLocked();  // playing, stalled or paused: the open channel as it is
    return OpenResult::Playing;
  }
  if (current_ == nullptr) {
    return OpenResult::NoEntry;
  }
  // A channel that stopped (faded out, or ended before its callback came)
  // is freed rather than left open beside the new one.
  return PlayFirstThatOpens(lock, current_, Direction::Forward, 1) ? OpenResult::Playing
                                                                   : OpenResult::OpenFailed;
}

bool PlayerEngine::PlayFirstPlayable() {
  std::unique_lock lock(mutex_);
  return !destroyed_ && current_ != nullptr &&
         PlayFirstThatOpens(lock, current_, Direction::Forward, playlist_.size());
}

Channel PlayerEngine::ClaimLocked() {
  ++claims_;
  if (!channelOpen_) {
    return 0;
  }
  channelOpen_ = false;
  return std::exchange(channel_, 0);
}

bool PlayerEngine::PlayFirstThatOpens(std::unique_lock<std::mutex>& lock, PlaylistEntry* from,
                                      Direction direction, std::size_t tries) {
  Channel leaving = ClaimLocked();
  const std::uint64_t claim = claims_;
  PlaylistEntry* entry = from;
  for (std::size_t tried = 0; tried < tries; ++tried) {
    // Entries stay valid while the claim holds: replacing or releasing the
    // ring claims the engine too.
    const TrackKind kind = entry->kind;
    const std::string path(entry->path());
    lock.unlock();
    Discard(std::exchange(leaving, 0));
    const Channel opened = kind == TrackKind::Stream ? audio_.OpenStream(path) : audio_.OpenModule(path);
    lock.lock();
    if (claim != claims_) {
      // Another operation took over meanwhile (the user moved on, the fade
      // began, the engine was destroyed): it decides what plays.
      lock.unlock();
      Discard(opened);
      lock.lock();
      return false;
    }
    if (opened != 0) {
      current_ = entry;
      channel_ = opened;
      channelOpen_ = true;
      lengthChannel_ = 0;  // a new channel has no known length yet
      lengthMs_ = 0.0;
      audio_.SetVolume(channel_, volume_);
      // A remake is listed under the one who made it.
      const auto artist = entry->kind == TrackKind::Stream ? entry->remakeAuthor() : entry->author();
      audio_.DescribeTrack(text::OutgoingText(entry->title().value_or("")),
                           text::OutgoingText(artist.value_or("")));
      StartChannelLocked();
      return true;
    }
    entry = direction == Direction::Forward ? entry->next : entry->prev;
  }
  channel_ = 0;  // nothing opened: the current entry stays, with no channel
  return false;
}

void PlayerEngine::StartChannelLocked() {
  // Registering again replaces the earlier registration, so a resumed
  // channel still ends with one callback.
  audio_.SetEndSync(channel_, &PlayerEngine::EndSync, this);
  const bool restart = audio_.State(channel_) != ChannelState::Paused;
  audio_.Play(channel_, restart);
  fadedOut_ = false;
}

void PlayerEngine::Discard(Channel channel) {
  if (channel == 0) {
    return;
  }
  if (audio_.State(channel) != ChannelState::Stopped) {
    audio_.Stop(channel);
  }
  audio_.FreeChannel(channel);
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
  {
    std::lock_guard lock(mutex_);
    if (destroyed_) {
      return;
    }
    // Nothing new may start during the fade or after it: a lap under way
    // gives way, and a track's end advances nothing until the user starts
    // a track again. So the wait needs no mutex.
    ++claims_;
    fadedOut_ = true;
    audio_.SlideVolume(channel_, 0.0f, static_cast<std::uint32_t>(kFadeTime.count()));
  }
  sleep_(kFadeTime);
  std::lock_guard lock(mutex_);
  if (!destroyed_) {
    audio_.Stop(channel_);
  }
}

bool PlayerEngine::Next() {
  return Step(Direction::Forward);
}

bool PlayerEngine::Previous() {
  return Step(Direction::Backward);
}

bool PlayerEngine::Step(Direction direction) {
  std::unique_lock lock(mutex_);
  if (destroyed_ || current_ == nullptr) {
    return false;
  }
  // One lap in the direction of the step; the current entry comes last.
  PlaylistEntry* from = direction == Direction::Forward ? current_->next : current_->prev;
  return PlayFirstThatOpens(lock, from, direction, playlist_.size());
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
    value *= kSpectrumGain;
  }
  return {AudioError::Ok, fftBuffer_};
}

void PlayerEngine::Destroy() {
  {
    std::lock_guard lock(mutex_);
    if (destroyed_) {
      return;
    }
    destroyed_ = true;  // a callback that gets the mutex from now on does nothing
    ++claims_;          // and a lap under way gives way
  }
  // Free waits for a callback in flight, which may be waiting for the
  // mutex: it must not be held here.
  audio_.Free();
  std::lock_guard lock(mutex_);
  channelOpen_ = false;  // Free closed it
  playlist_.Clear();
  current_ = nullptr;
}

void PlayerEngine::EndSync(Channel channel, void* user) {
  static_cast<PlayerEngine*>(user)->OnTrackEnd(channel);
}

void PlayerEngine::OnTrackEnd(Channel ended) {
  std::unique_lock lock(mutex_);
  if (destroyed_ || fadedOut_ || current_ == nullptr || !channelOpen_ || ended != channel_) {
    return;  // destroyed, faded out, empty, or a stale end: the engine has moved on
  }
  // Each entry is tried at most once, the ended one last: after a whole lap
  // without success `current_` is the ended entry again, silent, and
  // nothing changed for the listener.
  if (!PlayFirstThatOpens(lock, current_->next, Direction::Forward, playlist_.size())) {
    return;
  }
  const TrackKind playing = current_->kind;
  lock.unlock();
  if (trackChanged_) {
    trackChanged_(playing);
  }
}

}  // namespace moxvale::playback
