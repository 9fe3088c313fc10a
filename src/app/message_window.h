#pragma once

// The message window: the hidden window that owns the tray icon, runs the
// light timer, takes the engine's track changes, and whose Close is the one
// road to the end of the process.

#include "platform/desktop.h"
#include "shell/shell.h"

namespace moxvale::app {

// Creates the message window and puts up its tray icon.
platform::WindowHandle CreateMessageWindow(shell::Shell& shell);

// The message window's procedure.
platform::MessageResult MessageWndProc(shell::Shell& shell, platform::WindowHandle window,
                                       const platform::Message& message);

// The orderly end, in this order: the music fades out (the thread blocks
// for the fade), the tray icon goes, the message window and with it the
// light timer are destroyed, the lights go dark and are given back, the
// engine and the audio library are released, and the loop ends with exit
// code 0. The other windows go with the process.
void Shutdown(shell::Shell& shell, platform::WindowHandle window);

}  // namespace moxvale::app
