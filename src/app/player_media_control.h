#pragma once

// The player as the desktop's media controls reach it (media keys, sound
// menus, lock screens): each action does what the player window's control
// for it does, on the same engine, and still works once the player window
// has been closed.
//
// Track changes take the road of the window's forward and backward buttons:
// the engine moves, then WM_TRACK_CHANGED goes to the message window, which
// updates the tooltip, hands the message on to the player window and tells
// the media controls. Play, pause, seeks and the volume tell the player
// window through WindowHooks::followPlayback and the media controls through
// the desktop.

#include "gfx/bitmap.h"
#include "platform/media_control.h"
#include "shell/shell.h"

namespace moxvale::app {

class PlayerMediaControl final : public platform::MediaControl {
 public:
  explicit PlayerMediaControl(Shell& shell) : shell_(shell) {}

  platform::PlaybackState State() override;
  std::optional<platform::MediaTrack> Track() override;
  platform::Microseconds Position() override;
  double Volume() override;
  bool CanRaise() override;

  void Raise() override;
  void Quit() override;
  void PlayPause() override;
  void Play() override;
  void Pause() override;
  void Next() override;
  void Previous() override;
  void SeekBy(platform::Microseconds offset) override;
  void SetPosition(std::uint32_t trackId, platform::Microseconds position) override;
  void SetVolume(double volume) override;

 private:
  // The player window and the media controls follow a change of the
  // playing state or the volume.
  void Follow();
  void SeekTo(platform::Microseconds position);

  Shell& shell_;
};

// The picture media controls show with every track: the product logo,
// centred on a transparent square.
gfx::Bitmap MediaCover(gfx::BitmapStore& bitmaps);

// Offers the player to the desktop's media controls; start-up calls it once
// the engine plays, the shutdown withdraws it.
void PublishMediaControl(Shell& shell);

}  // namespace moxvale::app
