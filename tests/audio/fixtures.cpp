#include "audio/fixtures.h"

#include <sndfile.h>
#include <unistd.h>
#include <algorithm>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace moxvale::playback::audio::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "moxvale-audio-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteSound(const std::string& path, int format, int rate, int channels, std::int64_t frames,
                const Signal& signal) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  }
  std::vector<float> samples(static_cast<std::size_t>(frames * channels));
  for (std::int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      samples[static_cast<std::size_t>(i * channels + c)] = signal(i, c);
    }
  }
  sf_writef_float(file, samples.data(), frames);
  sf_close(file);
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> RandomBytes(std::size_t size, std::uint32_t seed) {
  std::vector<unsigned char> bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(seed >> 24);
  }
  return bytes;
}

std::vector<unsigned char> Head(const std::vector<unsigned char>& bytes, std::size_t size) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size()))};
}

std::vector<unsigned char> BuildMod(int rows) {
  constexpr int kSampleWords = 16;
  std::vector<unsigned char> mod(20, 0);  // title
  auto put16 = [&mod](int value) {
    mod.push_back(static_cast<unsigned char>(value >> 8));
    mod.push_back(static_cast<unsigned char>(value & 0xFF));
  };
  for (int s = 0; s < 31; ++s) {
    mod.insert(mod.end(), 22, 0);  // name
    const bool used = s == 0;
    put16(used ? kSampleWords : 0);  // length in words
    mod.push_back(0);                // finetune
    mod.push_back(used ? 64 : 0);    // volume
    put16(0);                        // loop start
    put16(used ? kSampleWords : 1);  // loop length: the whole sample
  }
  mod.push_back(1);    // one order
  mod.push_back(127);  // restart byte
  mod.insert(mod.end(), 128, 0);
  for (char c : std::string("M.K.")) {
    mod.push_back(static_cast<unsigned char>(c));
  }
  std::vector<unsigned char> pattern(64 * 4 * 4, 0);
  auto cell = [&pattern](int row, int channel) { return pattern.begin() + (row * 4 + channel) * 4; };
  // Row 0: sample 1 at period 428 on channel 0, speed 1 on channel 1.
  auto note = cell(0, 0);
  note[0] = 0x01;  // period high nibble 1 (428 = 0x1AC)
  note[1] = 0xAC;
  note[2] = 0x10;  // sample 1
  auto speed = cell(0, 1);
  speed[2] = 0x0F;
  speed[3] = 0x01;
  // Pattern break on the last row: with one order, the song ends there.
  auto brk = cell(rows - 1, 1);
  brk[2] = 0x0D;
  mod.insert(mod.end(), pattern.begin(), pattern.end());
  for (int i = 0; i < kSampleWords * 2; ++i) {
    mod.push_back(i < kSampleWords ? 0x60 : 0xA0);  // square wave, signed 8-bit
  }
  return mod;
}

}  // namespace moxvale::playback::audio::testing
