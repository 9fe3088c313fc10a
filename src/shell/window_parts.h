#pragma once

// What the shell hands a window it makes, in place of the whole shell: the
// two desktop concerns every window uses, the images, and the shell's
// answer when the window goes. Windows keep these and never reach into the
// shell's state.

#include <functional>

#include "gfx/bitmap_store.h"
#include "platform/event_loop.h"
#include "platform/window_system.h"

namespace moxvale::shell {

struct Shell;

// The caption of every window of the program.
inline constexpr const char* kProductCaption = "Quonley :: Moxvale #2";

struct WindowParts {
  platform::EventLoop& loop;
  platform::WindowSystem& windows;
  gfx::BitmapStore& bitmaps;
  // Runs from the window's Destroy message, however it went: the shell ends
  // the program when it was the last window (WindowDestroyed).
  std::function<void(platform::WindowHandle gone)> destroyed;
};

// The parts of `shell` for one of its windows.
WindowParts PartsFor(Shell& shell);

}  // namespace moxvale::shell
