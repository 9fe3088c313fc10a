#pragma once

// Where the credits window opens: centred over the player window, or beside
// it (to its right, else to its left when the right side would reach the
// work area's right edge, and never off the work area's left edge), in
// both cases centred vertically on the player window. Divisions truncate
// toward zero.

#include "gfx/geometry.h"

namespace moxvale::about {

gfx::Point AboutWindowPosition(gfx::Rect player, gfx::Rect workArea, int width, int height, bool centred);

}  // namespace moxvale::about
