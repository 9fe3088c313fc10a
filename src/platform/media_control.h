#pragma once

// The player as the desktop's media controls reach it: media keys, sound
// menus, lock screens and command-line clients. The application implements
// MediaControl and publishes it through the desktop's MediaControls
// (PublishMediaControl); the desktop calls it on the user-interface thread
// whenever a client asks or acts, and the application tells the desktop
// when what it shows has changed (MediaControlChanged, MediaControlSeeked).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gfx/bitmap.h"

namespace moxvale::platform {

using Microseconds = std::chrono::microseconds;

enum class PlaybackState { Stopped, Playing, Paused };

// The track that plays now. Texts are valid UTF-8.
struct MediaTrack {
  // Names the track while it is current: distinct for each playlist entry.
  std::uint32_t id = 0;
  std::string title;
  std::vector<std::string> artists;
  std::int32_t number = 0;
  // Zero when the length is not known.
  Microseconds length{0};
  friend bool operator==(const MediaTrack&, const MediaTrack&) = default;
};

class MediaControl {
 public:
  virtual ~MediaControl() = default;

  // ---- what clients read ----

  virtual PlaybackState State() = 0;
  // Nothing when no entry is current.
  virtual std::optional<MediaTrack> Track() = 0;
  virtual Microseconds Position() = 0;
  // 0 (silent) to 1 (full).
  virtual double Volume() = 0;
  // Whether Raise has a window to show.
  virtual bool CanRaise() = 0;

  // ---- what clients do ----

  // Shows the player window in front.
  virtual void Raise() = 0;
  // Ends the program the orderly way.
  virtual void Quit() = 0;
  virtual void PlayPause() = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Next() = 0;
  virtual void Previous() = 0;
  // Moves by `offset` from the current position.
  virtual void SeekBy(Microseconds offset) = 0;
  // Moves to `position` in the track `trackId`; ignored when that track no
  // longer plays.
  virtual void SetPosition(std::uint32_t trackId, Microseconds position) = 0;
  // Any value; the player keeps it between 0 and 1.
  virtual void SetVolume(double volume) = 0;
};

// The desktop's media controls, which the player is offered to.
class MediaControls {
 public:
  virtual ~MediaControls() = default;

  // Offers the player to the desktop's media controls until withdrawn;
  // `cover` is the picture they show with every track. `control` must
  // outlive the publication.
  virtual void PublishMediaControl(MediaControl& control, const gfx::Bitmap& cover) = 0;
  virtual void WithdrawMediaControl() = 0;
  // The state, the track, the volume or whether the player can be raised
  // may have changed: the desktop reads them again and tells its clients
  // what did.
  virtual void MediaControlChanged() = 0;
  // The position jumped to `position` (a seek).
  virtual void MediaControlSeeked(Microseconds position) = 0;
};

}  // namespace moxvale::platform
