#pragma once

// The library on a manual output: tests pull frames by hand.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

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

// The frame count of a position or length; -1 when the call failed.
inline std::int64_t FramesOf(const Result<playback::Frames>& result) {
  return result ? result->count() : -1;
}

// The track an open answered; a failed open fails the test and answers an
// empty track.
inline Track Opened(Result<Track> result) {
  EXPECT_TRUE(result) << "the open failed with error "
                      << static_cast<int>(result ? AudioError::Ok : result.error());
  return result ? std::move(*result) : Track{};
}

// The error a call answered: Ok when it succeeded.
template <typename T>
AudioError ErrorOf(const Result<T>& result) {
  return result ? AudioError::Ok : result.error();
}

}  // namespace moxvale::playback::audio::testing
