#pragma once

// Magnitudes of a Hann-windowed 1,024-point FFT (kissfft's real transform,
// single precision), scaled so a constant full-scale signal reads 1.0 in bin
// 0 and a full-scale sine centred on a bin reads 0.5 there. The transform's
// tables and buffers are made once, for this one size; Analyze allocates
// nothing.

#include <array>
#include <memory>
#include <span>

#include "playback/audio_library.h"

namespace moxvale::playback::audio {

inline constexpr int kFftFrames = 2 * kFftBins;

class SpectrumAnalyzer {
 public:
  SpectrumAnalyzer();
  SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
  SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;
  ~SpectrumAnalyzer();

  // `mono` holds the 1,024 most recent frames, oldest first. Not reentrant:
  // one caller at a time.
  void Analyze(std::span<const float, kFftFrames> mono, std::span<float, kFftBins> out);

 private:
  struct Transform;  // kissfft's state, kept out of this header

  std::array<float, kFftFrames> window_{};
  std::array<float, kFftFrames> input_{};
  float scale_ = 0.0f;
  std::unique_ptr<Transform> transform_;
};

}  // namespace moxvale::playback::audio
