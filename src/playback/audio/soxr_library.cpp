/*
 * Resolves libsoxr's six functions into one static table on first use. LoadSoxr keeps Load's
 * answer in a function-local static, which C++ initialises only once even when several threads
 * call at the same moment. A failed load is therefore never retried, and every call gets the same
 * answer.
 */
#include "playback/audio/soxr_library.h"

#include <dlfcn.h>

#include <cstdio>

#include "playback/audio/loaded_library.h"

namespace moxvale::playback::audio {
namespace {

const SoxrLibrary* Load() {
  // Never unloaded: its resamplers may live until the process ends.
  void* library = OpenLibrary("libsoxr.so.0", "the resampler");
  if (library == nullptr) {
    return nullptr;
  }
  static SoxrLibrary soxr;
  // If any one symbol is missing, the whole load answers null, so callers never see a partly
  // filled table.
  if (!FindFunction(library, "soxr_create", soxr.create) ||
      !FindFunction(library, "soxr_process", soxr.process) ||
      !FindFunction(library, "soxr_clear", soxr.clear) ||
      !FindFunction(library, "soxr_delete", soxr.destroy) ||
      !FindFunction(library, "soxr_io_spec", soxr.ioSpec) ||
      !FindFunction(library, "soxr_quality_spec", soxr.qualitySpec)) {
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
