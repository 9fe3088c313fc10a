// Measuring and shaping levels (EBU R128 through libebur128), a true-peak
// limiter, rendering modules with libopenmpt, and MP3 files through
// libsndfile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace moxvale::collection {

inline constexpr double kTargetLoudness = -16.0;  // LUFS, integrated
inline constexpr double kPeakCeiling = -1.0;      // dBTP

struct Loudness {
  double integrated;  // LUFS
  double truePeak;    // dBTP
};

// Interleaved stereo float. The true peak (4x oversampled) costs most of the
// time; without `truePeak` it is left at 0.
Loudness MeasureLoudness(const std::vector<float>& stereo, int rate, bool truePeak = true);

void ApplyGain(std::vector<float>& stereo, double decibels);

// Holds every sample peak at or under `ceilingDb` with a look-ahead limiter.
void LimitPeaks(std::vector<float>& stereo, int rate, double ceilingDb);

struct ModuleRender {
  std::vector<float> stereo;
  double seconds = 0.0;  // libopenmpt's duration of one play-through
  std::string log;       // what libopenmpt reported while loading
};
ModuleRender RenderModuleFile(const std::vector<uint8_t>& bytes, int rate);

void WriteMp3(const std::filesystem::path& path, const std::vector<float>& stereo, int rate);
// The decoded frames of an audio file; `rate` receives its sample rate.
std::vector<float> ReadAudio(const std::filesystem::path& path, int& rate);

}  // namespace moxvale::collection
