#pragma once

// Test sounds written as plain WAV files, for the tests and benchmarks that
// play through the real audio library.

#include <filesystem>
#include <functional>

namespace moxvale::testing {

// A 16-bit mono WAV file at `rate` of `seconds` length, sample i being
// `wave(i / rate)` (within -1..1).
void WriteWav(const std::filesystem::path& path, double seconds, const std::function<double(double)>& wave,
              int rate = 44100);

}  // namespace moxvale::testing
