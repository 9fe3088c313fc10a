#pragma once

// The player engine: plays the playlist's ring one entry at a time through
// the audio library, and advances on its own when a track ends.
//
// Threads: every operation is called from the user-interface thread, except
// OnTrackEnd, which the audio library calls on its callback thread. One mutex
// keeps the current entry and its channel a consistent pair (an entry and the channel
// opened from it) across both. Audio calls are made with the mutex held, so
// the library must not wait for an end callback inside any call but Free(),
// which the engine makes without the mutex.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "audio_library.h"
#include "playlist.h"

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
  // Blocks the calling thread; FadeStop waits through it.
  using SleepFunction = std::function<void(std::chrono::milliseconds)>;

  // The handle the engine starts with: a placeholder that is no open channel.
  static constexpr Channel kPlaceholderChannel = 255;
  static constexpr float kSpectrumGain = 4.0f;
  static constexpr std::chrono::milliseconds kFadeTime{300};

  // Initialises the audio library (its result does not matter: without a
  // device every open fails later). `sleep` defaults to a real sleep.
  PlayerEngine(AudioLibrary& audio, TrackChangedHook trackChanged, SleepFunction sleep = {});
  ~PlayerEngine();
  PlayerEngine(const PlayerEngine&) = delete;
  PlayerEngine& operator=(const PlayerEngine&) = delete;

  // Takes the ring over; `first` and `current` become its first entry. The
  // engine must have no playlist yet (a former one is released).
  void AdoptPlaylist(Playlist playlist);

  // Snapshots for the user interface. Entries live as long as the playlist.
  const PlaylistEntry* First() const;
  const PlaylistEntry* Current() const;
  TrackKind CurrentKind() const;  // Unsupported when there is no entry
  Channel CurrentChannel() const;
  float Volume() const;

  // Stores the volume for every channel opened later and applies it now.
  void SetVolume(float volume);
  // Opens the current entry when nothing is open and starts it; resumes a
  // paused channel; restarts a playing one from its beginning.
  OpenResult OpenAndPlay();
  void Pause();
  bool IsPlaying();
  double GetPositionMs();
  // Asks the library once per opened track.
  double GetLengthMs();
  bool SeekMs(double ms);
  // Slides the volume to 0 over kFadeTime, waits as long, then stops.
  void FadeStop();
  // Leave the current entry for its neighbour in the ring and start it from
  // its beginning; a neighbour that cannot be opened is passed over for the
  // next one in the same direction, each entry tried at most once. False
  // when the ring is empty or no entry opens: the step's starting entry is
  // then current again, silent.
  bool Next();
  bool Previous();
  // The spectrum of what is heard, times kSpectrumGain; silence unless the
  // channel plays. Allocates nothing.
  SpectrumRead ReadSpectrum();
  // Releases the ring; `first` and `current` become null.
  void FreePlaylist();
  // Frees the audio library and the ring. Afterwards every operation does
  // nothing and end callbacks are ignored. Also run by the destructor.
  void Destroy();

  // The end of `ended`: frees it and starts the next entry that opens,
  // trying each entry of the ring at most once. Ignored when `ended` is no
  // longer the engine's channel (the user moved on first).
  void OnTrackEnd(Channel ended);

 private:
  static void EndSync(Channel channel, void* user);

  OpenResult OpenAndPlayLocked();
  bool StepLocked(bool forward);
  void ReleaseChannelLocked();

  AudioLibrary& audio_;
  const TrackChangedHook trackChanged_;
  const SleepFunction sleep_;

  mutable std::mutex mutex_;
  bool destroyed_ = false;
  Playlist playlist_;
  PlaylistEntry* first_ = nullptr;
  PlaylistEntry* current_ = nullptr;
  Channel channel_ = kPlaceholderChannel;
  bool channelOpen_ = false;  // channel_ was opened here and is not freed yet
  float volume_ = 1.0f;
  // The length of `lengthChannel_`, so the seek bar's frequent asks reach
  // the library once per track.
  Channel lengthChannel_ = 0;
  double lengthMs_ = 0.0;
  std::array<float, kFftBins> fftBuffer_{};
  const std::array<float, kFftBins> silentBuffer_{};
  const float spectrumGain_ = kSpectrumGain;
};

// The engine, with the audio library initialised.
std::unique_ptr<PlayerEngine> CreatePlayerEngine(AudioLibrary& audio,
                                                 PlayerEngine::TrackChangedHook trackChanged,
                                                 PlayerEngine::SleepFunction sleep = {});

}  // namespace moxvale::playback
