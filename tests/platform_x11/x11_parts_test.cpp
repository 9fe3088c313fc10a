// The parts of the X11 desktop that need no server: pixel work,
// the XSETTINGS reader and the process services.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/x11/headless_desktop.h"
#include "platform/x11/pixels.h"
#include "platform/x11/process_services.h"
#include "platform/x11/xsettings.h"

namespace moxvale::platform::x11 {
namespace {

// ---- pixels ----

TEST(PixelsTest, ConstantAlphaScalesAllChannelsRounded) {
  const std::vector<std::uint32_t> source{gfx::Argb(255, 255, 128, 0), gfx::Argb(128, 100, 1, 128)};
  std::vector<std::uint32_t> target(2);
  ScaleByConstantAlpha(source, target, 255);
  EXPECT_EQ(target, source);
  ScaleByConstantAlpha(source, target, 0);
  EXPECT_EQ(target, (std::vector<std::uint32_t>{0, 0}));
  ScaleByConstantAlpha(source, target, 239);
  // c * 239 / 255 rounded: 255 -> 239, 128 -> 120, 100 -> 94, 1 -> 1.
  EXPECT_EQ(target[0], gfx::Argb(239, 239, 120, 0));
  EXPECT_EQ(target[1], gfx::Argb(120, 94, 1, 120));
  // Exact for every channel value and alpha.
  for (std::uint32_t a = 0; a < 256; a += 15) {
    for (std::uint32_t c = 0; c < 256; ++c) {
      const std::vector<std::uint32_t> one{gfx::Argb(c, c, c, c)};
      std::vector<std::uint32_t> out(1);
      ScaleByConstantAlpha(one, out, static_cast<std::uint8_t>(a));
      const std::uint32_t expected = (c * a * 2 + 255) / 510;
      ASSERT_EQ(gfx::BlueOf(out[0]), expected) << "c=" << c << " a=" << a;
    }
  }
}

TEST(PixelsTest, ShapeCoversPixelsAboveZeroAlphaInMergedBands) {
  // Rows 0-1: a ring's top (x 1..3); row 2: two runs; row 3: empty.
  gfx::Bitmap picture(5, 4);
  for (int x = 1; x <= 3; ++x) {
    picture.at(x, 0) = picture.at(x, 1) = gfx::Argb(1, 0, 0, 0);
  }
  picture.at(0, 2) = gfx::Argb(255, 1, 2, 3);
  picture.at(4, 2) = gfx::Argb(10, 0, 0, 0);
  const std::vector<XRectangle> shape = OpaqueRectangles(picture);
  ASSERT_EQ(shape.size(), 3u);
  const auto is = [](const XRectangle& r, int x, int y, int w, int h) {
    return r.x == x && r.y == y && r.width == w && r.height == h;
  };
  EXPECT_TRUE(is(shape[0], 1, 0, 3, 2));
  EXPECT_TRUE(is(shape[1], 0, 2, 1, 1));
  EXPECT_TRUE(is(shape[2], 4, 2, 1, 1));
  EXPECT_TRUE(OpaqueRectangles(gfx::Bitmap(3, 3)).empty());
}

// ---- XSETTINGS ----

// A little-endian settings blob: an integer, a string and a colour.
std::vector<std::uint8_t> SettingsBlob(bool bigEndian) {
  std::vector<std::uint8_t> blob;
  const auto put = [&](std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
      const int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
      blob.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  const auto name = [&](std::string_view text) {
    put(static_cast<std::uint32_t>(text.size()), 2);
    blob.insert(blob.end(), text.begin(), text.end());
    while (blob.size() % 4 != 0) {
      blob.push_back(0);
    }
  };
  blob.push_back(bigEndian ? 1 : 0);
  blob.insert(blob.end(), 3, 0);
  put(7, 4);          // serial
  put(3, 4);          // three settings
  blob.push_back(1);  // string
  blob.push_back(0);
  name("Net/ThemeName");
  put(0, 4);
  put(5, 4);
  blob.insert(blob.end(), {'A', 'd', 'w', 'a', 'i', 0, 0, 0});
  blob.push_back(2);  // colour
  blob.push_back(0);
  name("Gtk/Color");
  put(0, 4);
  blob.insert(blob.end(), 8, 0xFF);
  blob.push_back(0);  // integer
  blob.push_back(0);
  name("Net/DndDragThreshold");
  put(0, 4);
  put(8, 4);
  return blob;
}

TEST(XSettingsTest, FindsTheIntegerPastOtherTypesInBothByteOrders) {
  for (const bool bigEndian : {false, true}) {
    const std::vector<std::uint8_t> blob = SettingsBlob(bigEndian);
    EXPECT_EQ(FindIntegerSetting(blob, "Net/DndDragThreshold"), 8) << bigEndian;
    EXPECT_FALSE(FindIntegerSetting(blob, "Net/ThemeName"));  // a string, not an integer
    EXPECT_FALSE(FindIntegerSetting(blob, "Net/Missing"));
  }
}

TEST(XSettingsTest, TruncatedOrEmptyBlobFindsNothing) {
  const std::vector<std::uint8_t> blob = SettingsBlob(false);
  for (std::size_t size = 0; size < blob.size(); size += 3) {
    const std::span<const std::uint8_t> part(blob.data(), size);
    EXPECT_FALSE(FindIntegerSetting(part, "Net/DndDragThreshold")) << size;
  }
}

// ---- process services ----

class ProcessServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/moxvale-x11-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(ProcessServicesTest, LockPlacesAreTheRuntimeDirectoryThenAPrivateTemporaryOne) {
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  std::filesystem::create_directory(dir_ / "tmp");
  setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  const std::filesystem::path temp = dir_ / "tmp" / ("moxvale2-" + std::to_string(geteuid()));
  EXPECT_EQ(SingleInstanceLockPaths("Moxvale#2"),
            (std::vector{dir_ / "moxvale2" / "Moxvale#2.lock", temp / "Moxvale#2.lock"}));
  EXPECT_EQ(SingleInstanceLockPaths("a/b").front(), dir_ / "moxvale2" / "a_b.lock");
  setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  EXPECT_EQ(SingleInstanceLockPaths("Moxvale#2"), std::vector{temp / "Moxvale#2.lock"});
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("TMPDIR");
}

TEST_F(ProcessServicesTest, SecondLockIsRefusedUntilTheFirstIsReleasedAndEverythingIsPrivate) {
  const auto path = dir_ / "private" / "app.lock";
  LockAttempt first = TryInstanceLock(path);
  ASSERT_EQ(first.result, LockAttempt::Result::Acquired);
  EXPECT_EQ(TryInstanceLock(path).result, LockAttempt::Result::Held);
  struct stat info {};
  ASSERT_EQ(stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  first.lock.reset();
  EXPECT_EQ(TryInstanceLock(path).result, LockAttempt::Result::Acquired);
}

TEST_F(ProcessServicesTest, LoosePermissionsOfOurOwnDirectoryAndFileAreTightened) {
  const auto path = dir_ / "loose" / "app.lock";
  std::filesystem::create_directory(path.parent_path());
  chmod(path.parent_path().c_str(), 0777);
  std::ofstream(path) << "";
  chmod(path.c_str(), 0666);
  EXPECT_EQ(TryInstanceLock(path).result, LockAttempt::Result::Acquired);
  struct stat info {};
  ASSERT_EQ(stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Whatever is planted at the lock's directory or file makes the place
// unusable: no lock is taken there, nothing it points to is touched, and
// nothing blocks.
TEST_F(ProcessServicesTest, PlantedLockPathsMakeThePlaceUnusable) {
  const uid_t other = 65534;
  const bool root = geteuid() == 0;  // only root can give a file to another user
  struct Case {
    const char* name;
    bool needsRoot;
    std::function<void(const std::filesystem::path& file)> plant;
  };
  const auto elsewhere = dir_ / "elsewhere";
  const Case cases[] = {
      {"file is a symbolic link", false,
       [&](const auto& file) { std::filesystem::create_symlink(elsewhere, file); }},
      {"file is a directory", false, [](const auto& file) { std::filesystem::create_directory(file); }},
      {"file is a FIFO", false, [](const auto& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
      {"file belongs to another user", true,
       [&](const auto& file) {
         std::ofstream(file) << "";
         ASSERT_EQ(chown(file.c_str(), other, other), 0);
       }},
      {"directory is a symbolic link", false,
       [&](const auto& file) {
         std::filesystem::remove(file.parent_path());
         std::filesystem::create_directory(elsewhere);
         std::filesystem::create_symlink(elsewhere, file.parent_path());
       }},
      {"directory is a file", false,
       [](const auto& file) {
         std::filesystem::remove(file.parent_path());
         std::ofstream(file.parent_path()) << "";
       }},
      {"directory belongs to another user", true,
       [&](const auto& file) { ASSERT_EQ(chown(file.parent_path().c_str(), other, other), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) {
      continue;
    }
    const auto file = dir_ / "place" / "app.lock";
    std::filesystem::create_directory(file.parent_path(), dir_);
    chmod(file.parent_path().c_str(), 0700);
    c.plant(file);
    EXPECT_EQ(TryInstanceLock(file).result, LockAttempt::Result::Unusable);
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "app.lock"));
    EXPECT_FALSE(std::filesystem::is_regular_file(elsewhere));
    std::filesystem::remove_all(dir_ / "place");
    std::filesystem::remove_all(elsewhere);
  }
}

// An unusable runtime directory moves the lock to the private temporary
// place, where a second instance still finds it held.
TEST_F(ProcessServicesTest, AnUnusableRuntimeDirectoryFallsBackAndStillExcludesASecondInstance) {
  std::ofstream(dir_ / "not-a-directory") << "";
  setenv("XDG_RUNTIME_DIR", (dir_ / "not-a-directory").c_str(), 1);
  setenv("TMPDIR", dir_.c_str(), 1);
  auto first = InstanceLock::Acquire("Moxvale#2");
  ASSERT_TRUE(first);
  EXPECT_FALSE(InstanceLock::Acquire("Moxvale#2"));
  EXPECT_TRUE(std::filesystem::is_regular_file(SingleInstanceLockPaths("Moxvale#2").back()));
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("TMPDIR");
}

// Another user's directory (and lock, held) where our private temporary
// place would be does not stop the program: it runs without the lock and
// says so.
TEST_F(ProcessServicesTest, AnotherUsersLockInTheTemporaryDirectoryDoesNotStopUs) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can plant another user's files";
  }
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", dir_.c_str(), 1);
  const auto file = SingleInstanceLockPaths("Moxvale#2").back();
  std::filesystem::create_directory(file.parent_path());
  std::ofstream(file) << "";
  chmod(file.parent_path().c_str(), 0777);
  chmod(file.c_str(), 0666);
  ASSERT_EQ(chown(file.parent_path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  const int theirs = open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(theirs, 0);
  ASSERT_EQ(flock(theirs, LOCK_EX | LOCK_NB), 0);

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(InstanceLock::Acquire("Moxvale#2"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "moxvale2: no private directory for the single-instance lock; running without it\n");
  close(theirs);
  unsetenv("TMPDIR");
}

TEST_F(ProcessServicesTest, MarkerIsCreatedOnceWithItsParents) {
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  const auto marker = FirstRunMarkerPath();
  EXPECT_EQ(marker, dir_ / "config" / "Quonley" / "Moxvale 2");
  EXPECT_TRUE(CreateMarkerDirectory(marker));
  EXPECT_TRUE(std::filesystem::is_directory(marker));
  EXPECT_FALSE(CreateMarkerDirectory(marker));

  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", dir_.c_str(), 1);
  EXPECT_EQ(FirstRunMarkerPath(), dir_ / ".config" / "Quonley" / "Moxvale 2");
}

TEST_F(ProcessServicesTest, MarkerThatCannotBeCreatedAnswersFalse) {
  std::ofstream(dir_ / "file") << "x";
  EXPECT_FALSE(CreateMarkerDirectory(dir_ / "file" / "Quonley" / "Moxvale 2"));
}

// Without a display the desktop still holds the single-instance lock and
// writes the fatal message as one line on standard error.
TEST_F(ProcessServicesTest, HeadlessDesktopHoldsTheLockAndWritesTheErrorLine) {
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  const auto first = CreateHeadlessDesktop();
  const auto second = CreateHeadlessDesktop();
  EXPECT_FALSE(first->HasDisplay());
  EXPECT_TRUE(first->AcquireSingleInstance("Moxvale#2"));
  EXPECT_FALSE(second->AcquireSingleInstance("Moxvale#2"));
  ::testing::internal::CaptureStderr();
  second->ShowFatalMessage("Caption", "No display.");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Caption: No display.\n");
  unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(ProcessServicesTest, SpawnedChildGetsOneArgumentAndIsReaped) {
  ChildReaper reaper;
  // The address travels as one argument, spaces and quotes included.
  const std::string address = (dir_ / "a b'c;d").string();
  ASSERT_TRUE(reaper.Spawn("touch", {address}));
  EXPECT_FALSE(reaper.Spawn("no-such-program-moxvale", {"x"}));
  ASSERT_EQ(reaper.running(), 1u);
  for (const int fd : reaper.PollFds()) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
  }
  reaper.Reap();
  EXPECT_EQ(reaper.running(), 0u);
  EXPECT_TRUE(std::filesystem::exists(address));
}

}  // namespace
}  // namespace moxvale::platform::x11
