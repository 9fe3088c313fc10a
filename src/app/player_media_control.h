#pragma once

// The player as the desktop's media controls reach it (media keys, sound
// menus, lock screens): each action does what the player window's control
// for it does, on the same engine, and still works once the player window
// has been closed.
//
// Each action moves the engine and tells the playback model what kind of
// change it made; the model tells the views (the player window, the
// tooltip, and the media controls themselves).

#include "gfx/bitmap.h"
#include "platform/media_control.h"
#include "shell/shell.h"

namespace moxvale::app {

class PlayerMediaControl final : public platform::MediaControl {
 public:
  explicit PlayerMediaControl(shell::Shell& shell) : shell_(shell) {}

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
  void SeekTo(platform::Microseconds position);

  shell::Shell& shell_;
};

// The picture media controls show with every track: the product logo,
// centred on a transparent square.
gfx::Bitmap MediaCover(gfx::BitmapStore& bitmaps);

// Offers the player to the desktop's media controls; start-up calls it once
// the engine plays, the shutdown withdraws it.
void PublishMediaControl(shell::Shell& shell);

}  // namespace moxvale::app
