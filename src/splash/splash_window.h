#pragma once

// The splash window: the six-second intro shown at start-up while the first
// track already sounds. It counts the ticks of its 40 ms timer and draws
// each frame from the timeline; at tick 158, or at once on a left click
// anywhere, it fades out (blocking the thread for 400 ms), destroys itself
// and tells its owner, which shows the player window.

#include <functional>

#include "platform/message.h"
#include "shell/window_parts.h"

namespace moxvale::splash {

// Opens the splash window centred on the work area and shows it, which
// presents the first frame and starts the timeline. `introEnded` runs once
// the splash is gone. Answers its handle.
platform::WindowHandle OpenSplashWindow(shell::WindowParts parts, std::function<void()> introEnded);

}  // namespace moxvale::splash
