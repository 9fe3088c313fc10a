#pragma once

// The player engine: plays the playlist's ring one entry at a time through
// the audio library, and advances on its own when a track ends.
//
// Threads: every operation is called from the user-interface thread, except
// OnTrackEnd and OnDecodedEnd, which the audio library calls on its callback
// thread. One mutex keeps the current entry and its track a consistent pair
// (an entry and the channel opened from it) across both. It is held only for bookkeeping and
// quick audio calls: files are opened, and channels freed, without it, so a
// slow disk never stalls the user interface's position or spectrum reads.
// The library must not wait for an end callback inside any call but Free(),
// which the engine makes without the mutex.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "playback/audio_library.h"
#include "playback/playlist.h"

namespace moxvale::playback {

// A read-only frame of kFftBins spectrum values, owned by the engine and
// valid until the next ReadSpectrum.
using SpectrumFrame = std::span<const float, kFftBins>;

struct SpectrumRead {
  AudioError result = AudioError::Ok;  // the library's code when the request failed
  SpectrumFrame frame;
};

enum class OpenResult : int {
  Playing = 0,     // the current entry plays
  NoEntry = 1,     // the playlist is empty
  OpenFailed = 2,  // the current entry could not be opened; it stays current
};

class PlayerEngine {
 public:
  // Told, on the audio library's callback thread and without the engine's
  // mutex, the kind of the entry that now plays after a track ended.
  using TrackChangedHook = std::function<void(TrackKind)>;
  // Told, on the audio library's callback thread and without the engine's
  // mutex, that a track ended and no entry of the ring opened after it: the
  // engine holds no track and plays nothing until asked again.
  using FellSilentHook = std::function<void()>;
  // Blocks the calling thread; FadeStop waits through it.
  using SleepFunction = std::function<void(std::chrono::milliseconds)>;

  static constexpr float kSpectrumGain = 4.0f;
  static constexpr std::chrono::milliseconds kFadeTime{300};

  // Initialises the audio library (its result does not matter: without a
  // device every open fails later). `sleep` defaults to a real sleep.
  PlayerEngine(AudioLibrary& audio, TrackChangedHook trackChanged, SleepFunction sleep = {},
               FellSilentHook fellSilent = {});
  ~PlayerEngine();
  PlayerEngine(const PlayerEngine&) = delete;
  PlayerEngine& operator=(const PlayerEngine&) = delete;

  // Takes the ring over; the current entry becomes its first one. A former
  // ring is released, and its channel freed.
  void AdoptPlaylist(Playlist playlist);

  // Snapshots for the user interface. Entries live as long as the playlist.
  const PlaylistEntry* First() const;
  const PlaylistEntry* Current() const;
  TrackKind CurrentKind() const;  // Unsupported when there is no entry
  // The id of the current track's channel; empty when none is open.
  TrackId CurrentChannel() const;
  float Volume() const;

  // Stores the volume for every channel opened later and applies it now.
  void SetVolume(float volume);
  // Opens the current entry when nothing is open and starts it; resumes a
  // paused channel; restarts a playing or stalled one from its beginning.
  OpenResult OpenAndPlay();
  // Starts the current entry or, when it cannot be opened, the first one
  // after it in ring order that can (start-up). True when one plays.
  bool PlayFirstPlayable();
  void Pause();
  bool IsPlaying();
  // Both answer -1,000 ms when no channel is open.
  double GetPositionMs();
  // Asks the library once per opened track.
  double GetLengthMs();
  bool SeekMs(double ms);
  // Slides the volume to 0 over kFadeTime, waits as long, then stops.
  // From its start until the next OpenAndPlay, PlayFirstPlayable, Next or
  // Previous, a track's end advances nothing.
  void FadeStop();
  // Leave the current entry for the next one in that direction that opens,
  // and start it from its beginning. False when the ring is empty or no
  // entry opens (the current entry stays, silent).
  bool Next();
  bool Previous();
  // The spectrum of what is heard, times kSpectrumGain; silence unless the
  // channel plays. Allocates nothing.
  SpectrumRead ReadSpectrum();
  // Frees the audio library and the ring. Afterwards every operation does
  // nothing and end callbacks are ignored. Also run by the destructor.
  void Destroy();

  // The end of `ended`: frees it and starts the next entry that opens (or
  // makes the one already queued after it current); when none opens, the
  // fell-silent hook is told. Ignored when `ended` is
  // no longer the engine's track (the user moved on first: ids are never
  // reused, so a late callback cannot match a newer track) and after
  // FadeStop.
  void OnTrackEnd(TrackId ended);
  // The decoder has reached the end of `ended`, well before it is heard:
  // the next entry that opens (the same walk as at a track's end) is opened
  // now and queued to follow it without a gap. It becomes the current entry
  // when the end is heard (OnTrackEnd). Anything that claims the engine
  // first (Next, Previous, FadeStop, ...) frees it. Ignored when `ended` is
  // no longer the engine's channel and after FadeStop.
  void OnDecodedEnd(TrackId ended);

 private:
  enum class Direction { Forward, Backward };

  // Tracks the engine has let go, to be discarded without the mutex.
  struct Leaving {
    Track track;
    Track queued;  // opened early to follow it
  };
  // The first entry of a walk that opened, with its track.
  struct Opened {
    PlaylistEntry* entry = nullptr;
    Track track;
    bool superseded = false;  // another claim took over: nothing is answered
  };

  // Takes the track and the current entry over for a new track: whatever
  // was under way (another lap, a fade) gives way, and the track and the
  // one queued after it are detached and answered for the caller to discard
  // without the mutex.
  Leaving ClaimLocked();
  // Opens, one at a time without the mutex, at most `tries` entries from
  // `from` on in `direction`, and answers the first that opens. Gives up
  // (discarding what it opened) once `claim` is no longer the latest.
  // `leaving` is discarded at the first unlock. `lock` holds the mutex on
  // entry and on return.
  Opened OpenFirstLocked(std::unique_lock<std::mutex>& lock, PlaylistEntry* from, Direction direction,
                         std::size_t tries, std::uint64_t claim, Leaving leaving);
  // Makes `entry` with its `track` the current pair, and names the track.
  void AdoptLocked(PlaylistEntry* entry, Track track);
  // Claims the engine, then from `from` on, in `direction`, opens at most
  // `tries` entries (at least 1, at most the ring's size, so each entry is
  // tried once at most), one at a time without the mutex, and starts the
  // first that opens. False when none opens (the current entry stays, with
  // track) or another operation claimed the engine meanwhile. `lock`
  // holds the mutex on entry and on return.
  bool PlayFirstThatOpens(std::unique_lock<std::mutex>& lock, PlaylistEntry* from, Direction direction,
                          std::size_t tries);
  // Next and Previous: one lap from the neighbour in `direction`.
  bool Step(Direction direction);
  // Registers the end callbacks of the current track.
  void WatchEndsLocked();
  // Sets the end callbacks and plays the track, from its beginning unless
  // it is paused.
  void StartChannelLocked();
  // Stops (if it plays) and frees a track the engine has let go.
  void Discard(Track track);
  void Discard(Leaving leaving);

  AudioLibrary& audio_;
  const TrackChangedHook trackChanged_;
  const FellSilentHook fellSilent_;
  const SleepFunction sleep_;

  mutable std::mutex mutex_;
  bool destroyed_ = false;
  // Counts the claims: a lap whose claim is no longer the latest gives way.
  std::uint64_t claims_ = 0;
  // FadeStop ran and nothing has been started since: ends advance nothing.
  bool fadedOut_ = false;
  Playlist playlist_;
  PlaylistEntry* current_ = nullptr;
  Track track_;  // the current entry's channel, while it is not let go
  // The entry after the current one, opened when the decoder reached the
  // end of track_, and its track, queued to follow without a gap.
  PlaylistEntry* queuedEntry_ = nullptr;
  Track queued_;
  float volume_ = 1.0f;
  // The length of the track `lengthTrack_`, so the seek bar's frequent asks
  // reach the library once per track.
  TrackId lengthTrack_;
  bool lengthKnown_ = false;
  double lengthMs_ = 0.0;
  std::array<float, kFftBins> fftBuffer_{};
  const std::array<float, kFftBins> silentBuffer_{};
};

}  // namespace moxvale::playback
