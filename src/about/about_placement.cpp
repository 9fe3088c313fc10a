/*
 * Computes the credits window's top-left corner from the player and work-area rectangles, sharing
 * one vertical centring between the centred and side placements.
 */
#include "about/about_placement.h"

namespace moxvale::about {

gfx::Point AboutWindowPosition(gfx::Rect player, gfx::Rect workArea, int width, int height, bool centred) {
  int x = 0;
  if (centred) {
    x = (player.x + player.right() - width) / 2;
  } else {
    x = player.right();  // touching the player's right edge
    // Example: player right 800, width 200, work-area right 1000 gives 1000 >= 1000, so the window
    // moves to the player's left side.
    if (x + width >= workArea.right()) {
      x = player.x - width;
    }
    if (x < workArea.x) {
      x = workArea.x;
    }
  }
  return {x, (player.y + player.bottom() - height) / 2};
}

}  // namespace moxvale::about
