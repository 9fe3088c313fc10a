#pragma once

// For the libraries loaded at run time rather than linked (SDL and ALSA,
// libsoxr): their functions, looked up by name.

#include <dlfcn.h>

namespace moxvale::playback::audio {

// Sets `function` to the loaded library's function `name`; false (and null)
// when it has none.
template <typename Function>
bool FindFunction(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

}  // namespace moxvale::playback::audio
