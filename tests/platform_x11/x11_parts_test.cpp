// The parts of the X11 desktop that need no server: pixel work,
// the XSETTINGS reader and the process services.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

TEST_F(ProcessServicesTest, LockPathFollowsTheRuntimeDirectory) {
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  EXPECT_EQ(SingleInstanceLockPath("Moxvale#2"), dir_ / "Moxvale#2.lock");
  EXPECT_EQ(SingleInstanceLockPath("a/b"), dir_ / "a_b.lock");
  setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  const std::string fallback = SingleInstanceLockPath("Moxvale#2").filename();
  EXPECT_EQ(fallback, "Moxvale#2-" + std::to_string(getuid()) + ".lock");
  unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(ProcessServicesTest, SecondLockIsRefusedUntilTheFirstIsReleased) {
  const auto path = dir_ / "app.lock";
  auto first = InstanceLock::Acquire(path);
  ASSERT_TRUE(first);
  EXPECT_FALSE(InstanceLock::Acquire(path));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  first.reset();
  EXPECT_TRUE(InstanceLock::Acquire(path));
}

TEST_F(ProcessServicesTest, LockDoesNotFollowASymbolicLink) {
  const auto target = dir_ / "elsewhere";
  const auto path = dir_ / "app.lock";
  std::filesystem::create_symlink(target, path);
  EXPECT_TRUE(InstanceLock::Acquire(path));  // runs, but without touching the target
  EXPECT_FALSE(std::filesystem::exists(target));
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
