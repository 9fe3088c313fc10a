#include "playback/audio/fft.h"

#include <cmath>
#include <mutex>
#include <numbers>

namespace moxvale::playback::audio {
namespace {

// FFTW's planner is process-wide and not thread-safe; every plan and every
// destruction of one goes through this lock.
std::mutex& PlannerMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

SpectrumAnalyzer::SpectrumAnalyzer()
    : input_(fftwf_alloc_real(kFftFrames)), spectrum_(fftwf_alloc_complex(kFftFrames / 2 + 1)) {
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
  const std::lock_guard lock(PlannerMutex());
  plan_ = fftwf_plan_dft_r2c_1d(kFftFrames, input_.get(), spectrum_.get(), FFTW_ESTIMATE);
}

SpectrumAnalyzer::~SpectrumAnalyzer() {
  const std::lock_guard lock(PlannerMutex());
  fftwf_destroy_plan(plan_);
}

void SpectrumAnalyzer::Analyze(std::span<const float, kFftFrames> mono, std::span<float, kFftBins> out) {
  float* input = input_.get();
  for (std::size_t i = 0; i < kFftFrames; ++i) {
    input[i] = mono[i] * window_[i];
  }
  fftwf_execute(plan_);
  const fftwf_complex* bins = spectrum_.get();
  for (std::size_t i = 0; i < kFftBins; ++i) {
    out[i] = std::hypot(bins[i][0], bins[i][1]) * scale_;
  }
}

}  // namespace moxvale::playback::audio
