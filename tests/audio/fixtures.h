#pragma once

// Small audio files written by the tests themselves: sampled sound through
// libsndfile (and sox for MPEG layer II), and a tiny ProTracker module built
// byte by byte.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace moxvale::playback::audio::testing {

// A directory removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Sample value of channel `c` at frame `i`.
using Signal = std::function<float(std::int64_t i, int c)>;

// Writes `frames` frames with libsndfile; `format` is an SF_FORMAT_* value.
void WriteSound(const std::string& path, int format, int rate, int channels, std::int64_t frames,
                const Signal& signal);
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> ReadBytes(const std::string& path);
// `size` bytes from a fixed generator seeded with `seed`.
std::vector<unsigned char> RandomBytes(std::size_t size, std::uint32_t seed);
// The first `size` bytes (all of them when there are fewer).
std::vector<unsigned char> Head(const std::vector<unsigned char>& bytes, std::size_t size);

// A four-channel ProTracker module: speed 1 at 125 BPM (882 frames per row at
// 44,100 Hz), a looped square wave note, and a pattern break after `rows`
// rows, which ends the song.
std::vector<unsigned char> BuildMod(int rows);
inline constexpr std::int64_t kModFramesPerRow = 882;

// The same song (one looped square-wave note, speed 1 at 125 BPM, a pattern
// break after `rows` rows) in FastTracker 2, Scream Tracker 3 and Impulse
// Tracker form, with a sample of `sampleBytes` bytes stored last in the file.
// With `volume` 0 the song is complete but silent.
enum class ModuleFormat { Mod, Xm, S3m, It };
std::vector<unsigned char> BuildModule(ModuleFormat format, int rows, int sampleBytes = 4096,
                                       int volume = 64);

}  // namespace moxvale::playback::audio::testing
