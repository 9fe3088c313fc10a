#pragma once

// What the player window's controls ask of playback. The window carries
// each intent to the engine and tells the playback model what changed; the
// model then tells every view, the asking control's window included.

namespace moxvale::player_window {

class PlaybackIntents {
 public:
  virtual void SeekTo(double ms) = 0;
  virtual void SetVolume(float volume) = 0;
  virtual void PlayPause() = 0;
  virtual void Next() = 0;
  virtual void Previous() = 0;

 protected:
  ~PlaybackIntents() = default;
};

}  // namespace moxvale::player_window
