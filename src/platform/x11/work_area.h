#pragma once

// Where windows may go: the work area of the primary monitor.

#include "gfx/geometry.h"
#include "platform/x11/connection.h"

namespace moxvale::platform::x11 {

// The primary monitor (RandR; else the first one, else the whole screen)
// less the panels and docks: the current virtual desktop's _NET_WORKAREA
// cut to that monitor, or the whole monitor when the window manager gives
// no usable area.
gfx::Rect PrimaryWorkArea(const Connection& connection);

}  // namespace moxvale::platform::x11
