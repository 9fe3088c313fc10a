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

// What the position and length read when the library cannot answer: -1 s.
constexpr double kUnknownMs = -1000.0;

double ToMs(Frames frames) {
  return std::chrono::duration<double, std::milli>(frames).count();
}

}  // namespace

PlayerEngine::PlayerEngine(AudioLibrary& audioLibrary, TrackChangedHook onTrackChanged,
                           SleepFunction sleepFunction, FellSilentHook onFellSilent)
    : audio_(audioLibrary),
      trackChanged_(std::move(onTrackChanged)),
      fellSilent_(std::move(onFellSilent)),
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
  Discard(std::move(leaving));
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

TrackId PlayerEngine::CurrentChannel() const {
  std::lock_guard lock(mutex_);
  return track_.id();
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
  (void)audio_.SetVolume(track_, volume);
  if (queued_) {
    (void)audio_.SetVolume(queued_, volume);
  }
}

OpenResult PlayerEngine::OpenAndPlay() {
  std::unique_lock lock(mutex_);
  if (destroyed_) {
    return OpenResult::NoEntry;
  }
  if (audio_.State(track_) != ChannelState::Stopped) {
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
  leaving.queued = std::move(queued_);
  queuedEntry_ = nullptr;
  leaving.track = std::move(track_);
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
    Result<Track> opened = kind == TrackKind::Stream ? audio_.OpenStream(path) : audio_.OpenModule(path);
    lock.lock();
    if (claim != claims_) {
      // Another operation took over meanwhile (the user moved on, the fade
      // began, the engine was destroyed): it decides what plays.
      lock.unlock();
      if (opened) {
        Discard(std::move(*opened));
      }
      lock.lock();
      return {nullptr, Track{}, true};
    }
    if (opened) {
      return {entry, std::move(*opened), false};
    }
    entry = direction == Direction::Forward ? entry->next : entry->prev;
  }
  return {};
}

void PlayerEngine::AdoptLocked(PlaylistEntry* entry, Track track) {
  current_ = entry;
  track_ = std::move(track);
  lengthKnown_ = false;  // a new track has no known length yet
  lengthMs_ = 0.0;
  // A remake is listed under the one who made it.
  const auto artist = entry->kind == TrackKind::Stream ? entry->remakeAuthor() : entry->author();
  audio_.DescribeTrack(text::OutgoingText(entry->title().value_or("")),
                       text::OutgoingText(artist.value_or("")));
}

bool PlayerEngine::PlayFirstThatOpens(std::unique_lock<std::mutex>& lock, PlaylistEntry* from,
                                      Direction direction, std::size_t tries) {
  Leaving leaving = ClaimLocked();
  Opened opened = OpenFirstLocked(lock, from, direction, tries, claims_, std::move(leaving));
  if (opened.superseded || !opened.track) {
    return false;  // when nothing opened, the current entry stays, with no track
  }
  AdoptLocked(opened.entry, std::move(opened.track));
  (void)audio_.SetVolume(track_, volume_);
  StartChannelLocked();
  return true;
}

void PlayerEngine::WatchEndsLocked() {
  // Registering again replaces the earlier registration, so a resumed
  // track still ends with one callback. The callbacks carry the id of the
  // track they were registered for, and the engine compares it with its
  // current one.
  (void)audio_.SetEndSync(track_, [this](TrackId ended) { OnTrackEnd(ended); });
  (void)audio_.SetDecodedEndSync(track_, [this](TrackId ended) { OnDecodedEnd(ended); });
}

void PlayerEngine::StartChannelLocked() {
  WatchEndsLocked();
  const bool restart = audio_.State(track_) != ChannelState::Paused;
  (void)audio_.Play(track_, restart);
  fadedOut_ = false;
}

void PlayerEngine::Discard(Leaving leaving) {
  // The queued track first, so it never starts after the other is gone.
  Discard(std::move(leaving.queued));
  Discard(std::move(leaving.track));
}

void PlayerEngine::Discard(Track track) {
  if (!track) {
    return;
  }
  if (audio_.State(track) != ChannelState::Stopped) {
    (void)audio_.Stop(track);
  }
  track.Reset();
}

void PlayerEngine::Pause() {
  std::lock_guard lock(mutex_);
  if (!destroyed_) {
    (void)audio_.Pause(track_);
  }
}

bool PlayerEngine::IsPlaying() {
  std::lock_guard lock(mutex_);
  return !destroyed_ && audio_.State(track_) == ChannelState::Playing;
}

double PlayerEngine::GetPositionMs() {
  std::lock_guard lock(mutex_);
  if (destroyed_) {
    return 0.0;
  }
  return audio_.Position(track_).map(ToMs).value_or(kUnknownMs);
}

double PlayerEngine::GetLengthMs() {
  std::lock_guard lock(mutex_);
  if (destroyed_) {
    return 0.0;
  }
  if (!lengthKnown_ || lengthTrack_ != track_.id()) {
    lengthMs_ = audio_.Length(track_).map(ToMs).value_or(kUnknownMs);
    lengthTrack_ = track_.id();
    lengthKnown_ = true;
  }
  return lengthMs_;
}

bool PlayerEngine::SeekMs(double ms) {
  std::lock_guard lock(mutex_);
  // Also refuses NaN and positions no track reaches (before converting).
  if (destroyed_ || !(ms >= 0.0) || ms > 1e12) {
    return false;
  }
  const auto position = std::chrono::round<Frames>(std::chrono::duration<double, std::milli>(ms));
  return audio_.SetPosition(track_, position).has_value();
}

void PlayerEngine::FadeStop() {
  Track queued;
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
    queued = std::move(queued_);
    queuedEntry_ = nullptr;
    (void)audio_.SlideVolume(track_, 0.0f, kFadeTime);
  }
  Discard(std::move(queued));
  sleep_(kFadeTime);
  std::lock_guard lock(mutex_);
  if (!destroyed_) {
    (void)audio_.Stop(track_);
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
  if (destroyed_ || audio_.State(track_) != ChannelState::Playing) {
    return {AudioError::Ok, silentBuffer_};
  }
  if (const Outcome read = audio_.GetFft(track_, fftBuffer_); !read) {
    return {read.error(), silentBuffer_};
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
  Leaving closed;
  {
    std::lock_guard lock(mutex_);
    // Free closed the tracks' channels: letting them go frees nothing more.
    closed.track = std::move(track_);
    closed.queued = std::move(queued_);
    queuedEntry_ = nullptr;
    playlist_.Clear();
    current_ = nullptr;
  }
}

void PlayerEngine::OnDecodedEnd(TrackId ended) {
  std::unique_lock lock(mutex_);
  if (destroyed_ || fadedOut_ || current_ == nullptr || !track_ || ended != track_.id() || queued_) {
    return;  // as for a track's end; or the next one is queued already
  }
  // The same lap as at the track's end, under the claim of now: anything
  // that claims the engine meanwhile makes it give way.
  Opened opened = OpenFirstLocked(lock, current_->next, Direction::Forward, playlist_.size(), claims_, {});
  if (opened.superseded || !opened.track) {
    return;  // at the end, the lap is walked again
  }
  (void)audio_.SetVolume(opened.track, volume_);
  if (queued_ || !audio_.PlayAfter(opened.track, track_)) {
    lock.unlock();
    Discard(std::move(opened.track));
    return;
  }
  queuedEntry_ = opened.entry;
  queued_ = std::move(opened.track);
}

void PlayerEngine::OnTrackEnd(TrackId ended) {
  std::unique_lock lock(mutex_);
  if (destroyed_ || fadedOut_ || current_ == nullptr || !track_ || ended != track_.id()) {
    return;  // destroyed, faded out, empty, or a stale end: the engine has moved on
  }
  if (queued_) {
    // The next track already plays, right after the last frame just heard:
    // it becomes the current one now that it is heard.
    const std::uint64_t claim = ++claims_;
    Track leaving = std::move(track_);
    AdoptLocked(std::exchange(queuedEntry_, nullptr), std::move(queued_));
    WatchEndsLocked();
    fadedOut_ = false;
    // A track shorter than the callback's delay may have ended already,
    // before its end could be registered: the lap goes on from it now.
    const bool endedAlready = audio_.State(track_) == ChannelState::Stopped;
    if (!endedAlready) {
      const TrackKind playing = current_->kind;
      lock.unlock();
      Discard(std::move(leaving));
      if (trackChanged_) {
        trackChanged_(playing);
      }
      return;
    }
    lock.unlock();
    Discard(std::move(leaving));
    lock.lock();
    if (claim != claims_ || fadedOut_) {
      return;  // the user moved on meanwhile
    }
  }
  // Each entry is tried at most once, the ended one last: after a whole lap
  // without success `current_` is the ended entry again, silent, and
  // nothing changed for the listener.
  if (!PlayFirstThatOpens(lock, current_->next, Direction::Forward, playlist_.size())) {
    // Nothing opened (or another claim took over and holds no track
    // either): the engine is silent, and nobody else will say so.
    const bool silent = !track_ && !destroyed_ && !fadedOut_;
    lock.unlock();
    if (silent && fellSilent_) {
      fellSilent_();
    }
    return;
  }
  const TrackKind playing = current_->kind;
  lock.unlock();
  if (trackChanged_) {
    trackChanged_(playing);
  }
}

}  // namespace moxvale::playback
