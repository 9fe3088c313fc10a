// Missing, empty, truncated, garbage and mislabelled files of every
// extension: each either fails to open with a file error, or opens and plays
// what it holds to a clean end. Never a crash, hang, leak or non-finite sample.

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <limits>

#include "audio/rig.h"

namespace moxvale::playback::audio::testing {
namespace {

constexpr const char* kStreamExtensions[] = {"mp3", "mp1", "mp2", "ogg", "wav", "aiff"};
constexpr const char* kModuleExtensions[] = {"mo3", "it", "xm", "s3m", "mtm", "mod", "umx"};

class BadInputTest : public ::testing::Test {
 protected:
  BadInputTest() {
    const auto sine = [](std::int64_t i, int) { return 0.5f * std::sin(static_cast<float>(i) * 0.03f); };
    const std::pair<const char*, int> formats[] = {
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    };
    for (const auto& [ext, format] : formats) {
      const std::string path = dir_.File(std::string("valid.") + ext);
      WriteSound(path, format, 44100, 2, 8000, sine);
      valid_[ext] = ReadBytes(path);
    }
    // No layer I/II writer here: those names get layer III content.
    valid_["mp1"] = valid_["mp2"] = valid_["mp3"];
    for (const char* ext : kModuleExtensions) {
      valid_[ext] = BuildMod(8);
    }
  }

  // Opens `bytes` under `name` and checks the outcome is clean.
  void ExpectClean(const std::string& name, const std::vector<unsigned char>& bytes, bool module) {
    SCOPED_TRACE(name);
    const std::string path = dir_.File(name);
    WriteBytes(path, bytes);
    Result<Track> opened = module ? rig_.library.OpenModule(path) : rig_.library.OpenStream(path);
    if (!opened) {
      const AudioError error = opened.error();
      EXPECT_TRUE(error == AudioError::FileFormat || error == AudioError::FileOpen)
          << static_cast<int>(error);
      return;
    }
    Track channel = std::move(*opened);
    const std::int64_t length = FramesOf(rig_.library.Length(channel));
    ASSERT_GT(length, 0);
    ASSERT_LE(length, 60 * kDeviceRate);
    ASSERT_TRUE(rig_.library.Play(channel, true));
    const std::vector<float> out = rig_.Pull(static_cast<std::size_t>(length));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return std::isfinite(s); }));
    EXPECT_EQ(rig_.library.State(channel), ChannelState::Stopped);
    channel.Reset();
  }

  void SetUp() override { ASSERT_TRUE(rig_.library.Init()); }

  TempDir dir_;
  Rig rig_;
  std::map<std::string, std::vector<unsigned char>> valid_;
};

TEST_F(BadInputTest, MissingAndEmptyFilesFailWithTheirCode) {
  for (const bool module : {false, true}) {
    for (const char* ext : module ? std::span<const char* const>(kModuleExtensions)
                                  : std::span<const char* const>(kStreamExtensions)) {
      SCOPED_TRACE(ext);
      const std::string missing = dir_.File(std::string("missing.") + ext);
      EXPECT_EQ(ErrorOf(module ? rig_.library.OpenModule(missing) : rig_.library.OpenStream(missing)),
                AudioError::FileOpen);
      const std::string empty = dir_.File(std::string("empty.") + ext);
      WriteBytes(empty, {});
      EXPECT_EQ(ErrorOf(module ? rig_.library.OpenModule(empty) : rig_.library.OpenStream(empty)),
                AudioError::FileFormat);
    }
  }
  EXPECT_FALSE(rig_.library.OpenStream(dir_.File("")));  // a directory
}

TEST_F(BadInputTest, TruncatedGarbageAndMislabelledFilesFailOrPlayCleanly) {
  for (const bool module : {false, true}) {
    for (const char* ext : module ? std::span<const char* const>(kModuleExtensions)
                                  : std::span<const char* const>(kStreamExtensions)) {
      const std::vector<unsigned char>& valid = valid_[ext];
      const std::string e = std::string(".") + ext;
      ExpectClean("half" + e, Head(valid, valid.size() / 2), module);
      ExpectClean("header" + e, Head(valid, 64), module);
      ExpectClean("garbage" + e, RandomBytes(4096, 12345), module);
      // The content of the other kind under this name.
      ExpectClean("lying" + e, module ? valid_["wav"] : valid_["mod"], module);
      ExpectClean("lying-ogg" + e, valid_["ogg"], module);
    }
  }
}

// A module cut off inside its patterns or its sample data would play its
// whole song as silence: it is refused like a file that does not open. A
// complete module plays, also one whose every note is silent, and so does
// one whose last sample lacks a byte.
TEST_F(BadInputTest, CutOffModulesAreRefusedAndCompleteOnesPlay) {
  constexpr int kRows = 8;
  const std::pair<ModuleFormat, const char*> formats[] = {{ModuleFormat::Mod, "mod"},
                                                          {ModuleFormat::Xm, "xm"},
                                                          {ModuleFormat::S3m, "s3m"},
                                                          {ModuleFormat::It, "it"}};
  for (const auto& [format, ext] : formats) {
    const std::vector<unsigned char> loud = BuildModule(format, kRows);
    const std::vector<unsigned char> quiet = BuildModule(format, kRows, 4096, 0);
    const struct {
      const char* name;
      std::vector<unsigned char> bytes;
      bool plays;
      bool audible;
    } cases[] = {
        {"whole", loud, true, true},
        {"quiet", quiet, true, false},
        {"last-byte-missing", Head(loud, loud.size() - 1), true, true},
        // Past the headers, inside the pattern data (a MOD's patterns start at 1,084).
        {"cut-in-pattern", Head(loud, format == ModuleFormat::Mod ? 1200 : 600), false, false},
        // Only a MOD's tiny sample is last; the others lose 3 KiB of theirs.
        {"cut-in-sample", Head(loud, loud.size() - (format == ModuleFormat::Mod ? 40 : 3000)), false, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + "." + ext);
      const std::string path = dir_.File(std::string(c.name) + "." + ext);
      WriteBytes(path, c.bytes);
      Result<Track> opened = rig_.library.OpenModule(path);
      if (!c.plays) {
        EXPECT_EQ(ErrorOf(opened), AudioError::FileFormat);
        continue;
      }
      ASSERT_TRUE(opened);
      Track channel = std::move(*opened);
      EXPECT_EQ(FramesOf(rig_.library.Length(channel)), kRows * kModFramesPerRow);
      ASSERT_TRUE(rig_.library.Play(channel, true));
      const std::vector<float> out = rig_.Pull(static_cast<std::size_t>(kRows * kModFramesPerRow));
      const float peak = std::abs(*std::max_element(
          out.begin(), out.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }));
      if (c.audible) {
        EXPECT_GT(peak, 0.05f);
      } else {
        EXPECT_EQ(peak, 0.0f);
      }
      EXPECT_EQ(rig_.library.State(channel), ChannelState::Stopped);
      channel.Reset();
    }
  }
}

// A damaged file is refused once; while its size, modification time and
// inode stay the same it is refused again without being read, so a decoder
// that leaks on a failed open is not fed it on every lap. Any change makes
// it a candidate again.
TEST_F(BadInputTest, RefusedFileIsNotReadAgainUntilItChanges) {
  const std::string path = dir_.File("damaged.wav");
  const std::vector<unsigned char>& good = valid_["wav"];
  std::vector<unsigned char> damaged = good;
  std::fill(damaged.begin(), damaged.begin() + 12, 0);  // no RIFF header
  WriteBytes(path, damaged);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  EXPECT_EQ(ErrorOf(rig_.library.OpenStream(path)), AudioError::FileFormat);

  // The good bytes written in place, the old modification time put back:
  // the same file as far as size, time and inode tell.
  {
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, good.data(), good.size(), 0), static_cast<ssize_t>(good.size()));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
  }
  EXPECT_EQ(ErrorOf(rig_.library.OpenStream(path)), AudioError::FileFormat);

  const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  Track channel = Opened(rig_.library.OpenStream(path));
  EXPECT_TRUE(channel);
  channel.Reset();
}

// NaN and infinity in a float file are heard, measured and mixed as silence.
TEST_F(BadInputTest, NonFiniteSamplesBecomeSilence) {
  const std::string path = dir_.File("nan.wav");
  WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 4096, [](std::int64_t i, int c) {
    switch (i % 4) {
      case 0:
        return std::numeric_limits<float>::quiet_NaN();
      case 1:
        return c == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
      default:
        return 0.25f;
    }
  });
  Track channel = Opened(rig_.library.OpenStream(path));
  ASSERT_TRUE(channel);
  ASSERT_TRUE(rig_.library.Play(channel, true));
  const std::vector<float> out = rig_.Pull(2048);
  for (std::size_t frame = 0; frame < 2048; ++frame) {
    for (std::size_t c = 0; c < 2; ++c) {
      ASSERT_EQ(out[2 * frame + c], frame % 4 < 2 ? 0.0f : 0.25f) << frame;
    }
  }
  std::array<float, kFftBins> spectrum{};
  ASSERT_TRUE(rig_.library.GetFft(channel, spectrum));
  EXPECT_TRUE(std::all_of(spectrum.begin(), spectrum.end(), [](float v) { return std::isfinite(v); }));
}

}  // namespace
}  // namespace moxvale::playback::audio::testing
