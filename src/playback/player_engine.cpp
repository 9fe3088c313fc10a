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
  Leaving leaving;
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
  if (queuedChannel_ != 0) {
    audio_.SetVolume(queuedChannel_, volume);
  }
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

PlayerEngine::Leaving PlayerEngine::ClaimLocked() {
  ++claims_;
  Leaving leaving;
  leaving.queued = std::exchange(queuedChannel_, 0);
  queuedEntry_ = nullptr;
  if (channelOpen_) {
    channelOpen_ = false;
    leaving.channel = std::exchange(channel_, 0);
  }
  return leaving;
}

PlayerEngine::Opened PlayerEngine::OpenFirstLocked(std::unique_lock<std::mutex>& lock, PlaylistEntry* from,
                                                   Direction direction, std::size_t tries,
                                                   std::uint64_t claim, Leaving leaving) {
  PlaylistEntry* entry = from;
  for (std::size_t tried = 0; tried < tries; ++tried) {
    // Entries stay valid while the claim holds: replacing or releasing the
    // ring claims the engine too.
    const TrackKind kind = entry->kind;
    const std::string path(entry->path());
    lock.unlock();
    Discard(std::exchange(leaving, {}));
    const Channel opened = kind == TrackKind::Stream ? audio_.OpenStream(path) : audio_.OpenModule(path);
    lock.lock();
    if (claim != claims_) {
      // Another operation took over meanwhile (the user moved on, the fade
      // began, the engine was destroyed): it decides what plays.
      lock.unlock();
      Discard(opened);
      lock.lock();
      return {nullptr, 0, true};
    }
    if (opened != 0) {
      return {entry, opened, false};
    }
    entry = direction == Direction::Forward ? entry->next : entry->prev;
  }
  return {};
}

void PlayerEngine::AdoptLocked(PlaylistEntry* entry, Channel channel) {
  current_ = entry;
  channel_ = channel;
  channelOpen_ = true;
  lengthChannel_ = 0;  // a new channel has no known length yet
  lengthMs_ = 0.0;
  // A remake is listed under the one who made it.
  const auto artist = entry->kind == TrackKind::Stream ? entry->remakeAuthor() : entry->author();
  audio_.DescribeTrack(text::OutgoingText(entry->title().value_or("")),
                       text::OutgoingText(artist.value_or("")));
}

bool PlayerEngine::PlayFirstThatOpens(std::unique_lock<std::mutex>& lock, PlaylistEntry* from,
                                      Direction direction, std::size_t tries) {
  const Leaving leaving = ClaimLocked();
  const Opened opened = OpenFirstLocked(lock, from, direction, tries, claims_, leaving);
  if (opened.superseded) {
    return false;
  }
  if (opened.channel == 0) {
    channel_ = 0;  // nothing opened: the current entry stays, with no channel
    return false;
  }
  AdoptLocked(opened.entry, opened.channel);
  audio_.SetVolume(channel_, volume_);
  StartChannelLocked();
  return true;
}

void PlayerEngine::StartChannelLocked() {
  // Registering again replaces the earlier registration, so a resumed
  // channel still ends with one callback.
  audio_.SetEndSync(channel_, &PlayerEngine::EndSync, this);
  audio_.SetDecodedEndSync(channel_, &PlayerEngine::DecodedEndSync, this);
  const bool restart = audio_.State(channel_) != ChannelState::Paused;
  audio_.Play(channel_, restart);
  fadedOut_ = false;
}

void PlayerEngine::Discard(Leaving leaving) {
  // The queued channel first, so it never starts after the other is gone.
  Discard(leaving.queued);
  Discard(leaving.channel);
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
  Channel queued = 0;
  {
    std::lock_guard lock(mutex_);
    if (destroyed_) {
      return;
    }
    // Nothing new may start during the fade or after it: a lap under way
    // gives way, a track queued to follow is let go, and a track's end
    // advances nothing until the user starts a track again. So the wait
    // needs no mutex.
    ++claims_;
    fadedOut_ = true;
    queued = std::exchange(queuedChannel_, 0);
    queuedEntry_ = nullptr;
    audio_.SlideVolume(channel_, 0.0f, static_cast<std::uint32_t>(kFadeTime.count()));
  }
  Discard(queued);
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
  channelOpen_ = false;  // Free closed it, and the queued one
  queuedChannel_ = 0;
  queuedEntry_ = nullptr;
  playlist_.Clear();
  current_ = nullptr;
}

void PlayerEngine::EndSync(Channel channel, void* user) {
  static_cast<PlayerEngine*>(user)->OnTrackEnd(channel);
}

void PlayerEngine::DecodedEndSync(Channel channel, void* user) {
  static_cast<PlayerEngine*>(user)->OnDecodedEnd(channel);
}

void PlayerEngine::OnDecodedEnd(Channel ended) {
  std::unique_lock lock(mutex_);
  if (destroyed_ || fadedOut_ || current_ == nullptr || !channelOpen_ || ended != channel_ ||
      queuedChannel_ != 0) {
    return;  // as for a track's end; or the next one is queued already
  }
  // The same lap as at the track's end, under the claim of now: anything
  // that claims the engine meanwhile makes it give way.
  const Opened opened =
      OpenFirstLocked(lock, current_->next, Direction::Forward, playlist_.size(), claims_, {});
  if (opened.superseded || opened.channel == 0) {
    return;  // at the end, the lap is walked again
  }
  audio_.SetVolume(opened.channel, volume_);
  if (queuedChannel_ != 0 || !audio_.PlayAfter(opened.channel, channel_)) {
    lock.unlock();
    Discard(opened.channel);
    return;
  }
  queuedEntry_ = opened.entry;
  queuedChannel_ = opened.channel;
}

void PlayerEngine::OnTrackEnd(Channel ended) {
  std::unique_lock lock(mutex_);
  if (destroyed_ || fadedOut_ || current_ == nullptr || !channelOpen_ || ended != channel_) {
    return;  // destroyed, faded out, empty, or a stale end: the engine has moved on
  }
  if (queuedChannel_ != 0) {
    // The next track already plays, right after the last frame just heard:
    // it becomes the current one now that it is heard.
    const std::uint64_t claim = ++claims_;
    const Channel leaving = channel_;
    AdoptLocked(std::exchange(queuedEntry_, nullptr), std::exchange(queuedChannel_, 0));
    audio_.SetEndSync(channel_, &PlayerEngine::EndSync, this);
    audio_.SetDecodedEndSync(channel_, &PlayerEngine::DecodedEndSync, this);
    fadedOut_ = false;
    // A track shorter than the callback's delay may have ended already,
    // before its end could be registered: the lap goes on from it now.
    const bool endedAlready = audio_.State(channel_) == ChannelState::Stopped;
    if (!endedAlready) {
      const TrackKind playing = current_->kind;
      lock.unlock();
      Discard(leaving);
      if (trackChanged_) {
        trackChanged_(playing);
      }
      return;
    }
    lock.unlock();
    Discard(leaving);
    lock.lock();
    if (claim != claims_ || fadedOut_) {
      return;  // the user moved on meanwhile
    }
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
