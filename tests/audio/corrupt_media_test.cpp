// A hostile collection built on the spot: every kind of broken or strange
// file a playlist can name, walked lap after lap the way the engine walks
// its ring. Each entry either plays cleanly or is refused with a file
// error; nothing blocks, and heap and descriptors are the same after the
// tenth lap as after the second.

#include <fcntl.h>
#include <malloc.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <set>

#include "audio/rig.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's own count (its allocator replaces malloc's).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace moxvale::playback::audio::testing {
namespace {

std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

struct Entry {
  std::string path;
  bool module;
};

class CorruptMediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.library.Init());
    const auto tone = [](std::int64_t i, int) { return 0.5f * std::sin(static_cast<float>(i) * 0.05f); };
    const std::pair<const char*, int> formats[] = {
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    };
    std::map<std::string, std::vector<unsigned char>> valid;
    for (const auto& [ext, format] : formats) {
      const std::string path = dir_.File(std::string("valid.") + ext);
      WriteSound(path, format, 44100, 2, 4410, tone);
      valid[ext] = ReadBytes(path);
      Add(path, false);
    }
    valid["mod"] = BuildMod(4);
    Add("valid.mod", valid["mod"], true);

    for (const auto& [ext, bytes] : valid) {
      const bool module = ext == "mod";
      Add("empty." + ext, {}, module);
      // Cut inside the first headers, and half way.
      for (const std::size_t size : {std::size_t{16}, std::size_t{64}, std::size_t{200}, bytes.size() / 2}) {
        Add("cut" + std::to_string(size) + "." + ext, Head(bytes, size), module);
      }
      Add("random." + ext, RandomBytes(4096, static_cast<std::uint32_t>(bytes.size())), module);
    }
    // Modules cut off after their headers, inside their patterns or samples:
    // they would otherwise play their whole song as silence.
    for (const auto& [format, ext] : {std::pair{ModuleFormat::Xm, "xm"}, std::pair{ModuleFormat::S3m, "s3m"},
                                      std::pair{ModuleFormat::It, "it"}}) {
      const std::vector<unsigned char> module = BuildModule(format, 4);
      Add(std::string("valid.") + ext, module, true);
      Add(std::string("cut-module.") + ext, Head(module, module.size() / 3), true);
    }
    // A real song's first 2 %, when the packaged collection is there.
    const std::vector<unsigned char> song = ReadBytes("/usr/share/games/heroes/mod/heroes01.xm");
    if (!song.empty()) {
      Add("cut-song.xm", Head(song, song.size() / 50), true);
    }
    // Another kind's content under a name: the content decides.
    Add("lying-wav.mod", valid["wav"], true);
    Add("lying-mod.ogg", valid["mod"], false);
    Add("lying-ogg.wav", valid["ogg"], false);

    const std::string fifo = dir_.File("fifo.ogg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Add(fifo, false);
    const std::string directory = dir_.File("directory.wav");
    std::filesystem::create_directory(directory);
    Add(directory, false);
    const std::string loop = dir_.File("loop.mp3");
    std::filesystem::create_symlink(loop, loop);
    Add(loop, false);
    Add(dir_.File("missing.it"), true);
    Add(std::string(PATH_MAX + 16, 'x') + ".mp3", false);

    // Far larger than memory, and sparse: a WAV whose data runs to the end
    // of 30 GB of zeros, and the same bytes named as a module.
    const std::string huge = dir_.File("huge.wav");
    WriteSound(huge, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 192000, 2, 16, tone);
    ASSERT_EQ(truncate(huge.c_str(), std::int64_t{30} << 30), 0);
    Add(huge, false);
    const std::string hugeModule = dir_.File("huge.it");
    std::filesystem::create_hard_link(huge, hugeModule);
    Add(hugeModule, true);
  }

  void Add(const std::string& path, bool module) { entries_.push_back({path, module}); }
  // Gives every file a new modification time, as an editor or a copy would:
  // no refused file is then known any more, and each is opened again.
  void TouchAll() {
    ++touches_;
    for (const Entry& entry : entries_) {
      const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000 + touches_, 0}};
      utimensat(AT_FDCWD, entry.path.c_str(), times, 0);
    }
  }
  void Add(const std::string& name, const std::vector<unsigned char>& bytes, bool module) {
    WriteBytes(dir_.File(name), bytes);
    Add(dir_.File(name), module);
  }

  // One lap: every entry opened as the ring opens it; what opens plays its
  // first tenth of a second and is freed. Answers the paths that played.
  std::set<std::string> Lap() {
    std::set<std::string> played;
    for (const Entry& entry : entries_) {
      SCOPED_TRACE(entry.path.substr(0, 200));
      Result<Track> opened =
          entry.module ? rig_.library.OpenModule(entry.path) : rig_.library.OpenStream(entry.path);
      if (!opened) {
        const AudioError error = opened.error();
        EXPECT_TRUE(error == AudioError::FileFormat || error == AudioError::FileOpen)
            << static_cast<int>(error);
        continue;
      }
      Track channel = std::move(*opened);
      played.insert(entry.path);
      EXPECT_GT(FramesOf(rig_.library.Length(channel)), 0);
      EXPECT_TRUE(rig_.library.Play(channel, true));
      const std::vector<float> out = rig_.Pull(4410);
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return std::isfinite(s); }));
      channel.Reset();
    }
    return played;
  }

  TempDir dir_;
  Rig rig_;
  std::vector<Entry> entries_;
  int touches_ = 0;
};

TEST_F(CorruptMediaTest, EveryEntryPlaysOrIsRefusedAndRepeatedLapsKeepMemoryFlat) {
  ::testing::internal::CaptureStderr();
  const std::set<std::string> played = Lap();
  for (const char* name :
       {"valid.ogg", "valid.mp3", "valid.wav", "valid.aiff", "valid.mod", "lying-ogg.wav", "huge.wav"}) {
    EXPECT_TRUE(played.contains(dir_.File(name))) << name;
  }
  for (const char* name : {"valid.xm", "valid.s3m", "valid.it"}) {
    EXPECT_TRUE(played.contains(dir_.File(name))) << name;
  }
  for (const char* name : {"fifo.ogg", "directory.wav", "loop.mp3", "huge.it", "random.ogg", "cut16.ogg",
                           "cut-module.xm", "cut-module.s3m", "cut-module.it", "cut-song.xm"}) {
    EXPECT_FALSE(played.contains(dir_.File(name))) << name;
  }
  EXPECT_EQ(Lap(), played);
  const std::size_t heap = HeapInUse();
  const std::size_t descriptors = OpenDescriptors();
  for (int lap = 0; lap < 8; ++lap) {
    EXPECT_EQ(Lap(), played);
  }
  // A few kilobytes of allocator noise; a leak per failed open would cost
  // far more over eight laps of this corpus.
  EXPECT_LE(HeapInUse(), heap + 16 * 1024);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  // The huge module was refused with one line of ours, on the first lap only.
  const std::string errors = ::testing::internal::GetCapturedStderr();
  const std::string line =
      "moxvale2: " + dir_.File("huge.it") + ": a module of more than 128 MiB is not loaded\n";
  const std::size_t at = errors.find(line);
  EXPECT_NE(at, std::string::npos) << errors;
  EXPECT_EQ(errors.find("moxvale2:", at + 1), std::string::npos) << errors;

  // Laps in which every broken file changed: each is opened, and refused,
  // again, and a refusal costs nothing that is not given back.
  ::testing::internal::CaptureStderr();
  TouchAll();
  EXPECT_EQ(Lap(), played);
  const std::size_t touchedHeap = HeapInUse();
  for (int lap = 0; lap < 8; ++lap) {
    TouchAll();
    EXPECT_EQ(Lap(), played);
  }
  EXPECT_LE(HeapInUse(), touchedHeap + 16 * 1024);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace moxvale::playback::audio::testing
