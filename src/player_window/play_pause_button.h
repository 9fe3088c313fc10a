#pragma once

// The play/pause button: a transport button whose icon shows the playing
// state, the pause icon while `playing` (playback runs) and the play icon
// otherwise.

#include <functional>

#include "gfx/bitmap_store.h"
#include "player_window/player_layout.h"
#include "ui/hover_control.h"

namespace moxvale::player_window {

class PlayPauseButton final : public ui::HoverControl {
 public:
  struct Look {
    gfx::BitmapInfo bloom;
    gfx::BitmapInfo play;
    gfx::BitmapInfo pause;
  };

  // Saves the box's pixels and draws the icon for `playing` alone; nothing
  // is presented.
  PlayPauseButton(ui::Window& window, Look look, bool playing, std::function<void()> onPress);

  void OnPress(ui::Point) override { onPress_(); }

  bool playing() const { return playing_; }
  // Sets the state and redraws through a hover step (which also moves the
  // level one step toward the pointer's side) and presents.
  void Show(bool playing);

 private:
  void DrawLayers(std::uint32_t level) override;

  Look look_;
  bool playing_;
  std::function<void()> onPress_;
};

}  // namespace moxvale::player_window
