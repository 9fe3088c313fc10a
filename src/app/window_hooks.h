#pragma once

// The shell's side of the program's windows: each hook builds what its
// window uses from the shell and keeps the shell's handles up to date. The
// windows themselves never see the shell.

#include "platform/message.h"
#include "player_window/player_window.h"
#include "shell/shell.h"

namespace moxvale::app {

// What the player window uses, from the shell. When the intro follows,
// the controls' pictures are decoded ahead on a thread of their own once
// the intro has let go of its own, for the first show to take.
player_window::PlayerWindow::Parts PlayerWindowParts(shell::Shell& shell);
// The player window, created hidden and centred on the work area.
platform::WindowHandle CreatePlayerWindow(shell::Shell& shell);
// The splash, shown. After the intro the player window shows the current
// track; a first run also opens the credits over it.
platform::WindowHandle CreateSplashWindow(shell::Shell& shell);
// The credits, centred over the player window or beside it; an open one
// is only shown and brought to the front.
void ShowAboutWindow(shell::Shell& shell, bool centred);

// All of the above, and the images decoded when their window first shows:
// those only the credits draw, and those of the player's controls.
shell::WindowHooks ProgramWindows();

}  // namespace moxvale::app
