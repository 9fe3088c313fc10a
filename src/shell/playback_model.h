#pragma once

// What the views show of playback (the current entry, playing or paused,
// the volume, and the remake mode the entry gives), kept on the
// user-interface thread and announced to every view once per change.
//
// What the views ask of playback (play, pause, next, previous, seek, volume)
// goes through the model's intents, which move the engine and announce the
// change; whoever else moves the engine tells the model afterwards what
// kind of change it made. Either way the model reads the engine's state
// again and announces it:
//
//   the engine's track-changed hook (posted to the message window),
//   forward and backward, media-control next and previous  -> TrackChanged
//   play/pause, a press that found nothing to play,
//   the engine's fell-silent hook (a track's end where no entry opened,
//   posted to the message window)                            -> PlayingMayHaveChanged
//   a seek (the seek bar, media controls)                   -> PositionJumped
//   the knob, media-control volume                          -> VolumeChanged
//   the light tick's spectrum frame                         -> Spectrum
//
// Views subscribe: the player window, the tray tooltip and the media
// controls. A track change carries the playing state too (its views show
// both), so it is one announcement, not two.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "playback/player_engine.h"

namespace moxvale::shell {

class PlaybackModel {
 public:
  // What a view hears; any of them may be empty.
  struct Listener {
    std::function<void()> trackChanged = {};
    std::function<void(bool playing)> playingChanged = {};
    std::function<void()> positionJumped = {};
    std::function<void(float volume)> volumeChanged = {};
    // A frame of the spectrum, read during the call only; the answer is
    // true while what the view shows still moves with it.
    std::function<bool(playback::SpectrumFrame frame)> spectrum = {};
  };

  using Listeners = std::map<std::uint64_t, Listener>;

  // Ends its listener's subscription when it goes (or on Reset); harmless
  // once the model itself is gone.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(std::weak_ptr<Listeners> listeners, std::uint64_t id)
        : listeners_(std::move(listeners)), id_(id) {}
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }
    void Reset();

   private:
    std::weak_ptr<Listeners> listeners_;
    std::uint64_t id_ = 0;
  };

  // Reads the engine through `engine`, which may be null (before start-up
  // made it, after the shutdown released it).
  explicit PlaybackModel(const std::unique_ptr<playback::PlayerEngine>& engine) : engine_(engine) {}
  PlaybackModel(const PlaybackModel&) = delete;
  PlaybackModel& operator=(const PlaybackModel&) = delete;

  const playback::PlaylistEntry* entry() const { return entry_; }
  // The kind of the current entry; Unsupported when there is none.
  playback::TrackKind kind() const { return kind_; }
  bool playing() const { return playing_; }
  float volume() const { return volume_; }
  // True while the current entry is a stream (a remake); kept as it was
  // while there is no entry.
  bool remakeMode() const { return remakeMode_; }
  // Where the current track is and how long it is, in milliseconds, as the
  // engine reports them now (0 without an engine).
  double PositionMs() const;
  double LengthMs() const;

  [[nodiscard]] Subscription Subscribe(Listener listener);

  // ---- intents: the engine is moved, then the change announced ----

  // Plays when the engine does not (opening the current entry again), and
  // pauses when it plays: a playing track is never started over.
  void Play();
  void Pause();
  void Next();
  void Previous();
  // Within the current track.
  void SeekToMs(double ms);
  // 0 (silent) to 1 (full).
  void SetVolume(float volume);

  // Reads the engine's state without announcing it: start-up's first
  // track, before any view shows it.
  void Adopt();
  // Sets the remake mode for an entry of `kind`; other kinds leave it.
  void NoteKind(playback::TrackKind kind);

  // The engine's current track changed (or started over): announced once,
  // with the playing state read afresh.
  void TrackChanged();
  // The engine was asked to play or pause: announced when the playing
  // state differs from what the views show.
  void PlayingMayHaveChanged();
  // The engine sought within the current track.
  void PositionJumped();
  // The engine's volume was set: announced when it differs from what the
  // views show.
  void VolumeChanged();
  // One frame of the spectrum of what is heard (the light tick's), to the
  // views that show it. True while one of them still moves: further frames
  // of silence would change what it shows.
  bool Spectrum(playback::SpectrumFrame frame);

 private:
  template <typename Call>
  void Announce(Call call);
  void ReadEntry();

  const std::unique_ptr<playback::PlayerEngine>& engine_;
  const playback::PlaylistEntry* entry_ = nullptr;
  playback::TrackKind kind_ = playback::TrackKind::Unsupported;
  bool playing_ = false;
  float volume_ = 1.0f;
  bool remakeMode_ = false;
  std::uint64_t nextId_ = 1;
  std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
};

}  // namespace moxvale::shell
