/*
 * Measures and shapes interleaved stereo float audio, where a vector of size n holds n / 2
 * left-right frames. ReadAudio always returns two channels, so its output and RenderModuleFile's
 * output go straight into MeasureLoudness, ApplyGain, LimitPeaks and WriteMp3. The limiter makes
 * three passes: a per-frame gain need, a sliding minimum over a 2 ms look-ahead, then smoothing
 * with a release. Failures to open files or to start libebur128 throw std::runtime_error.
 */
#include "audio_tools.h"

#include <ebur128.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace moxvale::collection {

Loudness MeasureLoudness(const std::vector<float>& stereo, int rate, bool truePeak) {
  const int mode = EBUR128_MODE_I | (truePeak ? EBUR128_MODE_TRUE_PEAK : 0);
  // ebur128_destroy takes the state's address, so the deleter wraps it in a lambda.
  std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
      ebur128_init(2, static_cast<unsigned long>(rate), mode), [](ebur128_state* s) { ebur128_destroy(&s); });
  if (!state)
    throw std::runtime_error("ebur128_init failed");
  // Integer division drops a trailing odd sample.
  ebur128_add_frames_float(state.get(), stereo.data(), stereo.size() / 2);
  Loudness result{};
  ebur128_loudness_global(state.get(), &result.integrated);
  if (!truePeak) {
    return result;
  }
  double peak = 0.0;
  for (unsigned channel = 0; channel < 2; ++channel) {
    double p = 0.0;
    ebur128_true_peak(state.get(), channel, &p);
    peak = std::max(peak, p);
  }
  // The 1e-9 floor keeps silence from taking log10 of zero; it bottoms out at -180 dBTP.
  result.truePeak = 20.0 * std::log10(std::max(peak, 1e-9));
  return result;
}

void ApplyGain(std::vector<float>& stereo, double decibels) {
  // A gain of -6 dB gives 10^(-0.3) ≈ 0.501.
  const float g = static_cast<float>(std::pow(10.0, decibels / 20.0));
  for (float& v : stereo)
    v *= g;
}

void LimitPeaks(std::vector<float>& stereo, int rate, double ceilingDb) {
  const double ceiling = std::pow(10.0, ceilingDb / 20.0);
  const size_t frames = stereo.size() / 2;
  // At 48000 Hz the look-ahead is 96 frames.
  const size_t ahead = static_cast<size_t>(0.002 * rate);
  // The gain each frame needs on its own.
  std::vector<double> need(frames);
  for (size_t i = 0; i < frames; ++i) {
    const double peak = std::max(std::abs(stereo[2 * i]), std::abs(stereo[2 * i + 1]));
    // With a -1 dB ceiling (≈0.891), a sample peak of 2.0 needs a gain of 0.446.
    need[i] = peak > ceiling ? ceiling / peak : 1.0;
  }
  // The smallest need within the look-ahead (a sliding minimum)...
  std::vector<double> lowest(frames);
  std::deque<size_t> window;
  // The loop runs `ahead` frames past the end so that lowest[i] covers need[i…i+ahead]. The deque
  // keeps indices whose needs rise from front to back, so its front is the minimum.
  for (size_t j = 0; j < frames + ahead; ++j) {
    if (j < frames) {
      while (!window.empty() && need[window.back()] >= need[j])
        window.pop_back();
      window.push_back(j);
    }
    if (j >= ahead) {
      const size_t i = j - ahead;
      while (window.front() < i)
        window.pop_front();
      lowest[i] = need[window.front()];
    }
  }
  // ...averaged over the look-ahead behind, so the gain glides down before a
  // peak and is at or under its need when the peak arrives; then a release.
  const double release = std::exp(-1.0 / (0.08 * rate));
  double sum = 0.0;
  double gain = 1.0;
  for (size_t i = 0; i < frames; ++i) {
    sum += lowest[i];
    if (i >= ahead)
      sum -= lowest[i - ahead];
    // The average runs over the last `ahead` minima, or over fewer near the start.
    const double smooth = sum / static_cast<double>(std::min(i + 1, ahead));
    // The gain may fall at once to the smoothed value but rises only along the release curve.
    gain = std::min(smooth, gain * release + (1.0 - release));
    // Clamping to this frame's own need guarantees the ceiling even where the average lags.
    gain = std::min(gain, need[i]);
    stereo[2 * i] = static_cast<float>(stereo[2 * i] * gain);
    stereo[2 * i + 1] = static_cast<float>(stereo[2 * i + 1] * gain);
  }
}

ModuleRender RenderModuleFile(const std::vector<uint8_t>& bytes, int rate) {
  std::ostringstream log;
  openmpt::module module(bytes, log);
  ModuleRender render;
  render.seconds = module.get_duration_seconds();
  std::vector<float> chunk(2 * 4096);
  for (;;) {
    // Each call returns up to 4096 frames and returns 0 at the end of the song; only 2 × got
    // floats are valid in the chunk.
    const size_t got = module.read_interleaved_stereo(rate, 4096, chunk.data());
    if (got == 0)
      break;
    render.stereo.insert(render.stereo.end(), chunk.begin(), chunk.begin() + static_cast<long>(2 * got));
  }
  render.log = log.str();
  return render;
}

void WriteMp3(const std::filesystem::path& path, const std::vector<float>& stereo, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
  int mode = SF_BITRATE_MODE_VARIABLE;
  sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof(mode));
  double quality = 0.2;  // 0 is the best; 0.2 is about 190 kbit/s
  sf_command(file, SFC_SET_COMPRESSION_LEVEL, &quality, sizeof(quality));
  const sf_count_t frames = static_cast<sf_count_t>(stereo.size() / 2);
  const sf_count_t written = sf_writef_float(file, stereo.data(), frames);
  // The file is closed before the check, so a short write still leaves it closed, and the partial
  // file stays on disk.
  sf_close(file);
  if (written != frames)
    throw std::runtime_error("short write to " + path.string());
}

std::vector<float> ReadAudio(const std::filesystem::path& path, int& rate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr)
    throw std::runtime_error("cannot read " + path.string());
  std::vector<float> out;
  std::vector<float> chunk(static_cast<size_t>(4096 * info.channels));
  for (;;) {
    const sf_count_t got = sf_readf_float(file, chunk.data(), 4096);
    if (got <= 0)
      break;
    for (sf_count_t i = 0; i < got; ++i) {
      const float l = chunk[static_cast<size_t>(i * info.channels)];
      out.push_back(l);
      // Mono is duplicated into both sides; any channels beyond the second are dropped.
      out.push_back(info.channels > 1 ? chunk[static_cast<size_t>(i * info.channels + 1)] : l);
    }
  }
  sf_close(file);
  // `rate` is set only after a successful read; a throw leaves it unchanged.
  rate = info.samplerate;
  return out;
}

}  // namespace moxvale::collection
