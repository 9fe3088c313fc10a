#pragma once

// The library on a manual output: tests pull frames by hand.

#include <gtest/gtest.h>

#include <memory>

#include "audio/fixtures.h"
#include "playback/audio/decoder.h"
#include "playback/audio/mixing_audio_library.h"

namespace moxvale::playback::audio::testing {

struct Rig {
  explicit Rig(std::int64_t latencyFrames = 0, bool deviceAvailable = true, std::int64_t rewindMargin = -1,
               bool waitForDecoding = true)
      : output(new ManualOutput(latencyFrames, deviceAvailable, rewindMargin, waitForDecoding)),
        library(std::unique_ptr<Output>(output)) {}

  // Pulls frames and returns them (interleaved stereo).
  std::vector<float> Pull(std::size_t frames) {
    const auto span = output->Pull(frames);
    return {span.begin(), span.end()};
  }

  ManualOutput* output;  // owned by the library
  MixingAudioLibrary library;
};

inline std::int64_t Frames(std::int64_t bytes) {
  return bytes / kBytesPerFrame;
}

}  // namespace moxvale::playback::audio::testing
