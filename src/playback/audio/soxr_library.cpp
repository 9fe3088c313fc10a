#include "playback/audio/soxr_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace moxvale::playback::audio {
namespace {

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

const SoxrLibrary* Load() {
  // Never unloaded: its resamplers may live until the process ends.
  void* library = ::dlopen("libsoxr.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "moxvale2: the resampler cannot be loaded: %s\n", ::dlerror());
    return nullptr;
  }
  static SoxrLibrary soxr;
  if (!Find(library, "soxr_create", soxr.create) || !Find(library, "soxr_process", soxr.process) ||
      !Find(library, "soxr_clear", soxr.clear) || !Find(library, "soxr_delete", soxr.destroy) ||
      !Find(library, "soxr_io_spec", soxr.ioSpec) || !Find(library, "soxr_quality_spec", soxr.qualitySpec)) {
    std::fputs("moxvale2: the resampler library found lacks its functions\n", stderr);
    return nullptr;
  }
  return &soxr;
}

}  // namespace

const SoxrLibrary* LoadSoxr() {
  static const SoxrLibrary* const loaded = Load();
  return loaded;
}

}  // namespace moxvale::playback::audio
