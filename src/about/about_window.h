#pragma once

// The about window: a small panel with the endless credits and a close
// glyph. Its closing fade ends the process when the player window is gone
// (the last window on the road to the end).

#include <string_view>

#include "platform/message.h"
#include "shell/window_parts.h"

namespace moxvale::about {

namespace timer {
inline constexpr platform::TimerId kCloseGlyphHover = 120;
inline constexpr platform::TimerId kScroll = 121;
}  // namespace timer
inline constexpr platform::Milliseconds kScrollPeriod{150};

// Shows the about window and answers its handle. An open one (`open`) is
// only shown and brought to the front; otherwise a new one opens, centred
// over the player window (`centred`) or beside it, with the glyph at rest
// and the credits at the top. Without a player window the work area stands
// in for it.
platform::WindowHandle ShowAboutWindow(shell::WindowParts parts, platform::WindowHandle open,
                                       platform::WindowHandle player, bool centred);

// True for the images only the about window draws: most runs never open
// it, so start-up leaves them to be decoded when it first opens.
bool IsAboutImage(std::string_view name);

}  // namespace moxvale::about
