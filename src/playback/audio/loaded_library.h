#pragma once

// For the libraries loaded at run time rather than linked (SDL and ALSA,
// libsoxr): opening one, and its functions, looked up by name.

#include <dlfcn.h>

#include <cstdio>

namespace moxvale::playback::audio {

// Loads the library `soname` (never unloaded: what it starts may live until
// the process ends); null, with a line on stderr naming `what` and the
// loader's reason, when it cannot be loaded.
inline void* OpenLibrary(const char* soname, const char* what) {
  void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "moxvale2: %s cannot be loaded: %s\n", what, ::dlerror());
  }
  return library;
}

// Sets `function` to the loaded library's function `name`; false (and null)
// when it has none.
template <typename Function>
bool FindFunction(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

}  // namespace moxvale::playback::audio
