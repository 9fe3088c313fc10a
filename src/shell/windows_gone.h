#pragma once

// The one place that decides the program ends because its last window has
// gone. Every window the user sees (player, splash, credits) runs it when it
// is destroyed, however that came about (the end of a closing fade, a second
// close that destroys it at once): with none of them left, the message
// window is asked to close, which runs the orderly shutdown once the
// current message is handled. The shutdown's own teardown asks nothing.

#include "platform/message.h"
#include "shell/shell.h"

namespace moxvale::shell {

// `gone` is being destroyed (it may still answer Exists).
void WindowDestroyed(Shell& shell, platform::WindowHandle gone);

}  // namespace moxvale::shell
