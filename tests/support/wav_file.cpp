/*
 * Writes a 16-bit mono PCM WAV file: it samples `wave` into little-endian bytes first, then writes
 * the header, which needs the data size, followed by the data.
 */
#include "support/wav_file.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

namespace moxvale::testing {

void WriteWav(const std::filesystem::path& path, double seconds, const std::function<double(double)>& wave,
              int rate) {
  // Truncated: 0.5 s at 44100 gives 22050 frames.
  const auto frames = static_cast<std::uint32_t>(seconds * rate);
  std::string data;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto sample = static_cast<std::int16_t>(std::lround(32767.0 * wave(double(i) / rate)));
    data += static_cast<char>(sample & 0xFF);
    data += static_cast<char>((sample >> 8) & 0xFF);
  }
  // `value` in its low `bytes` bytes, least significant first: le(16, 2) gives 0x10, 0x00.
  const auto le = [](std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) {
      out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return out;
  };
  const auto size = static_cast<std::uint32_t>(data.size());
  const auto frameRate = static_cast<std::uint32_t>(rate);
  // RIFF size is 36 + data. The fmt chunk is 16 bytes: PCM (1), one channel, the rate, bytes per
  // second rate*2, block align 2 and 16 bits per sample.
  std::ofstream(path, std::ios::binary)
      << "RIFF" << le(36 + size, 4) << "WAVEfmt " << le(16, 4) << le(1, 2) << le(1, 2) << le(frameRate, 4)
      << le(frameRate * 2, 4) << le(2, 2) << le(16, 2) << "data" << le(size, 4) << data;
}

}  // namespace moxvale::testing
