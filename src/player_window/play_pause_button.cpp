/*
 * Draws the play/pause button through its hover base, which calls DrawLayers on each redraw with
 * the current bloom level; DrawLayers layers the bloom and the icon matching playing_, and Show
 * changes that state and redraws.
 */
#include "player_window/play_pause_button.h"

#include <utility>

#include "player_window/transport_button.h"

namespace moxvale::player_window {

using namespace player_layout;

PlayPauseButton::PlayPauseButton(ui::Window& window, Look look, bool playing, std::function<void()> onPress)
    : HoverControl(window, ButtonEllipse(kPlayPauseButton), Inclusive(kPlayPauseButton),
                   {timer::kPlayPauseHover, kBloomHoverPeriod, kBloomHoverLevels}),
      look_(std::move(look)),
      playing_(playing),
      onPress_(std::move(onPress)) {
  DrawResting();
}

void PlayPauseButton::Show(bool playing) {
  playing_ = playing;
  HoverStep();
}

void PlayPauseButton::DrawLayers(std::uint32_t level) {
  // Each icon has its own corner: play at (219, 210) and pause at (217, 211).
  DrawBloomAndIcon(target(), area().topLeft(), look_.bloom, level, playing_ ? look_.pause : look_.play,
                   playing_ ? kPauseIconAt : kPlayIconAt);
}

}  // namespace moxvale::player_window
