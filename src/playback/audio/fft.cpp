#include "playback/audio/fft.h"

#include <kiss_fftr.h>

#include <cmath>
#include <new>
#include <numbers>

namespace moxvale::playback::audio {

// kissfft's tables for the one forward real transform of kFftFrames points,
// and the bins it writes.
struct SpectrumAnalyzer::Transform {
  Transform() : config(kiss_fftr_alloc(kFftFrames, 0, nullptr, nullptr)) {
    if (config == nullptr) {
      throw std::bad_alloc();
    }
  }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
  ~Transform() { kiss_fftr_free(config); }

  kiss_fftr_cfg config;
  std::array<kiss_fft_cpx, kFftFrames / 2 + 1> bins{};
};

SpectrumAnalyzer::SpectrumAnalyzer() : transform_(std::make_unique<Transform>()) {
  double sum = 0.0;
  for (int i = 0; i < kFftFrames; ++i) {
    // The periodic Hann window: its sum is exactly half the frame count.
    window_[static_cast<std::size_t>(i)] =
        static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / kFftFrames)));
    sum += window_[static_cast<std::size_t>(i)];
  }
  // Dividing by the window's sum makes a constant signal of amplitude 1 read 1
  // in bin 0, and a centred sine of amplitude 1 read 1/2 in its bin.
  scale_ = static_cast<float>(1.0 / sum);
}

SpectrumAnalyzer::~SpectrumAnalyzer() = default;

void SpectrumAnalyzer::Analyze(std::span<const float, kFftFrames> mono, std::span<float, kFftBins> out) {
  for (std::size_t i = 0; i < kFftFrames; ++i) {
    input_[i] = mono[i] * window_[i];
  }
  kiss_fftr(transform_->config, input_.data(), transform_->bins.data());
  for (std::size_t i = 0; i < kFftBins; ++i) {
    out[i] = std::hypot(transform_->bins[i].r, transform_->bins[i].i) * scale_;
  }
}

}  // namespace moxvale::playback::audio
