#pragma once

// libsoxr, loaded the first time a stream's rate differs from the device's.
// The collection's files are all at the device rate, and libsoxr brings in
// the OpenMP runtime with it: mapping both at every start would cost every
// run memory and time for a resampler it seldom uses. The header only gives
// the types; the functions come from the loaded library.

#include <soxr.h>

namespace moxvale::playback::audio {

struct SoxrLibrary {
  decltype(&::soxr_create) create;
  decltype(&::soxr_process) process;
  decltype(&::soxr_clear) clear;
  decltype(&::soxr_delete) destroy;
  decltype(&::soxr_io_spec) ioSpec;
  decltype(&::soxr_quality_spec) qualitySpec;
};

// libsoxr, loaded at the first call (the later ones answer the same, from
// any thread); null, with a line on stderr, when the library or one of its
// functions cannot be found (streams at other rates are then refused).
const SoxrLibrary* LoadSoxr();

}  // namespace moxvale::playback::audio
