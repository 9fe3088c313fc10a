/*
 * Hands a window the shell's loop, window system and bitmaps, plus a callback into
 * WindowDestroyed.
 */
#include "shell/window_parts.h"

#include "shell/shell.h"
#include "shell/windows_gone.h"

namespace moxvale::shell {

WindowParts PartsFor(Shell& shell) {
  return {shell.loop(), shell.windowSystem(), shell.bitmaps,
          [&shell](platform::WindowHandle gone) { WindowDestroyed(shell, gone); }};
}

}  // namespace moxvale::shell
