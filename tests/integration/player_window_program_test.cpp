// The player window of the real program on Xvfb with xcompmgr, a session
// bus with a test tray host and a PulseAudio null sink: it comes up centred
// with transparent corners, its buttons change what the sink hears and what
// the tooltip says, it minimizes to the tray and comes back from it, and its
// close fades it out while the music goes on. With Xft.dpi 192 in the X
// resources it runs at scale 2: twice the size, its controls where they are
// drawn, painted anew rather than enlarged.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "integration/program_fixture.h"
#include "support/status_notifier_watcher.h"

namespace moxvale {
namespace {

using namespace std::chrono_literals;
using platform::Point;
using platform::testing::ReadItemTooltip;
using platform::testing::TestWatcher;
using testing::WaitUntil;
using testing::WriteWav;

constexpr std::uint32_t kBlue = 0x0000FF;
constexpr double kFirstTone = 440.0;
constexpr double kSecondTone = 660.0;

class PlayerWindowProgramTest : public testing::ProgramTest {
 protected:
  explicit PlayerWindowProgramTest(int screenWidth = 640, int screenHeight = 480)
      : ProgramTest(screenWidth, screenHeight) {}

  // The last `count` samples of the recording (fewer when it is shorter).
  std::vector<float> LastSamples(std::size_t count) const {
    std::ifstream in(dir_ / "sink.raw", std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::size_t>(in.tellg()) / sizeof(float);
    const std::size_t take = std::min(count, size);
    std::vector<float> samples(take);
    in.seekg(static_cast<std::streamoff>((size - take) * sizeof(float)));
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(take * sizeof(float)));
    return samples;
  }
  // The share of the last 100 ms of the recording in one tone (Goertzel).
  double ToneShare(double frequency) const {
    const std::vector<float> samples = LastSamples(testing::kRate / 10);
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / testing::kRate);
    double s1 = 0.0, s2 = 0.0, energy = 0.0;
    for (const float sample : samples) {
      const double s0 = sample + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
      energy += double(sample) * sample;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return energy > 1e-6 ? 2.0 * power / (double(samples.size()) * energy) : 0.0;
  }
  bool Hears(double frequency) const {
    return WaitUntil([&] { return ToneShare(frequency) > 0.5; }, 5s);
  }
  bool Silent() const {
    const std::vector<float> samples = LastSamples(testing::kRate / 10);
    return !samples.empty() && std::ranges::all_of(samples, [](float s) { return std::abs(s) < 0.01f; });
  }
  // The player window's top-left corner on the screen, while it is viewable.
  std::optional<Point> WindowAt() const {
    const ::Window window = session_.FindWindow("Quonley :: Moxvale #2");
    XWindowAttributes attributes{};
    if (window == 0 || XGetWindowAttributes(session_.display(), window, &attributes) == 0 ||
        attributes.map_state != IsViewable) {
      return std::nullopt;
    }
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(session_.display(), window, DefaultRootWindow(session_.display()), 0, 0, &x, &y,
                          &child);
    return Point{x, y};
  }
  bool Activate(const std::string& service) const {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
      return false;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int result =
        sd_bus_call_method(bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                           "Activate", &error, nullptr, "ii", 0, 0);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return result >= 0;
  }
  std::string Tooltip(const std::string& service) const {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
      return {};
    }
    const std::string tooltip = ReadItemTooltip(bus, service).value_or("");
    sd_bus_flush_close_unref(bus);
    return tooltip;
  }
  // The screen's RGB pixels of a rectangle, row by row.
  std::vector<std::uint32_t> Capture(platform::Rect box) const { return session_.ScreenPixels(box); }
  // Whether `window` is still one of the screen's top-level windows.
  bool TopLevelExists(::Window window) const {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(session_.display(), DefaultRootWindow(session_.display()), &root, &parent, &children, &count);
    const bool found = std::find(children, children + count, window) != children + count;
    if (children != nullptr) {
      XFree(children);
    }
    return found;
  }

  // Two 30-second tones, first.wav and second.wav, and the playlist of both.
  void WriteTwoTonePlaylist() {
    WriteWav(dir_ / "first.wav", 30.0,
             [](double t) { return 0.3 * std::sin(2.0 * std::numbers::pi * kFirstTone * t); });
    WriteWav(dir_ / "second.wav", 30.0,
             [](double t) { return 0.3 * std::sin(2.0 * std::numbers::pi * kSecondTone * t); });
    std::ofstream(dir_ / "list.m3u")
        << "#EXTM3U\n#EXTINF:30,1,First,A,B\nfirst.wav\n#EXTINF:30,2,Second,C,D\nsecond.wav\n";
  }
};

TEST_F(PlayerWindowProgramTest, TheWindowPlaysPausesStepsMinimizesAndClosesWhileTheMusicGoesOn) {
  ASSERT_TRUE(StartDesktopServices());
  ASSERT_TRUE(StartSoundServer());
  session_.OpaqueWindow({0, 0, DisplayWidth(session_.display(), 0), DisplayHeight(session_.display(), 0)},
                        kBlue);
  TestWatcher watcher;
  ASSERT_TRUE(watcher.ready());
  std::atomic<bool> readAgain{false};
  watcher.Start(readAgain);
  WriteTwoTonePlaylist();
  const auto recorder = RecordSink(dir_ / "sink.raw");
  MarkFirstRunDone();  // no credits window over the controls clicked below
  const auto program = Launch({"/noblink"});

  // Once the intro has gone and the player window shows, the tray host
  // opens the menu; a press elsewhere dismisses it.
  ASSERT_TRUE(WaitUntil([&] { return watcher.first().has_value(); }, 5s));
  ASSERT_TRUE(WaitUntil([&] { return PlayerWindowShown(); }, 10s));
  readAgain = true;
  ASSERT_TRUE(WaitUntil([&] { return watcher.menuCalled(); }, 10s));
  ASSERT_TRUE(WaitUntil([&] { return session_.PopupMenuBounds().has_value(); }, 2s));
  // The menu takes the pointer once it shows; a press before that would not
  // reach it.
  ASSERT_TRUE(WaitUntil([&] { return session_.PointerGrabbed(); }, 2s));
  session_.Click({2, 2});
  ASSERT_TRUE(WaitUntil([&] { return !session_.PopupMenuBounds().has_value(); }, 2s));
  const std::string service = watcher.first()->service;

  // Centred, with the desktop showing through its corners.
  ASSERT_TRUE(WaitUntil([&] { return WindowAt().has_value(); }, 5s));
  const Point at = *WindowAt();
  const ::Window playerWindow = session_.FindWindow("Quonley :: Moxvale #2");
  EXPECT_EQ(at.x, (DisplayWidth(session_.display(), 0) - 321) / 2);
  EXPECT_EQ(at.y, (DisplayHeight(session_.display(), 0) - 313) / 2);
  const auto screen = [&](int x, int y) { return Point{at.x + x, at.y + y}; };
  EXPECT_TRUE(WaitUntil([&] { return session_.ScreenPixel(screen(160, 150)) != kBlue; }, 2s));
  EXPECT_EQ(session_.ScreenPixel(screen(1, 1)), kBlue);
  EXPECT_EQ(session_.ScreenPixel(screen(319, 311)), kBlue);
  ASSERT_TRUE(Hears(kFirstTone));

  session_.Click(screen(242, 194));  // forward
  EXPECT_TRUE(WaitUntil([&] { return Tooltip(service) == "Moxvale #2 - \"Second\" by D / C"; }, 3s))
      << Tooltip(service);
  EXPECT_TRUE(Hears(kSecondTone));

  session_.Click(screen(221, 216));  // pause
  EXPECT_TRUE(WaitUntil([&] { return Silent(); }, 3s));
  session_.Click(screen(221, 216));  // play
  EXPECT_TRUE(Hears(kSecondTone));

  session_.Click(screen(232, 279));  // minimize
  EXPECT_TRUE(WaitUntil([&] { return !WindowAt().has_value(); }, 3s));
  ASSERT_TRUE(Activate(service));
  EXPECT_TRUE(WaitUntil([&] { return WindowAt().has_value(); }, 3s));

  // Close: fades out in 400 ms and goes; the credits window, under the
  // same title, takes its place.
  session_.Click(screen(243, 277));
  EXPECT_TRUE(WaitUntil([&] { return !TopLevelExists(playerWindow); }, 3s));
  EXPECT_TRUE(program->Running());
  EXPECT_TRUE(Hears(kSecondTone));
}

// The logos under the display, at rest while the pointer is away: logical
// x 40 to 280, y 232 to 306 of the player window.
constexpr platform::Rect kLogos{40, 232, 240, 74};

int Channel(std::uint32_t rgb, int shift) {
  return static_cast<int>((rgb >> shift) & 0xFF);
}

// A screen with room for the windows at scale 2.
class LargeScreenTest : public PlayerWindowProgramTest {
 protected:
  LargeScreenTest() : PlayerWindowProgramTest(1280, 1024) {}
};

TEST_F(LargeScreenTest, WithXftDpi192ThePlayerIsPaintedAnewAtTwiceItsSizeAndAnswersWhereItIsDrawn) {
  ASSERT_TRUE(StartDesktopServices());
  ASSERT_TRUE(StartSoundServer());
  ASSERT_TRUE(MergeXResources("Xft.dpi: 192"));
  session_.OpaqueWindow({0, 0, DisplayWidth(session_.display(), 0), DisplayHeight(session_.display(), 0)},
                        kBlue);
  WriteTwoTonePlaylist();
  const auto recorder = RecordSink(dir_ / "sink.raw");
  MarkFirstRunDone();
  const int width = DisplayWidth(session_.display(), 0);
  const int height = DisplayHeight(session_.display(), 0);
  // The logos as the screen shows them, at rest: the pointer away, their
  // hover over (the click on the splash may have passed the window).
  const auto logos = [&](Point at, int scale) {
    session_.MovePointer({2, 2});
    std::this_thread::sleep_for(600ms);
    return Capture(
        {at.x + kLogos.x * scale, at.y + kLogos.y * scale, kLogos.width * scale, kLogos.height * scale});
  };

  // First at 1x: the option overrides the resources.
  std::vector<std::uint32_t> one;
  {
    const auto program = Launch({"/noblink", "--scale", "1"});
    ASSERT_TRUE(ClickSplashAway()) << ReadLog();
    ASSERT_TRUE(WaitUntil([&] { return WindowAt().has_value(); }, 5s));
    one = logos(*WindowAt(), 1);
    EXPECT_EQ(program->Stop(SIGTERM), 0);
  }
  ASSERT_TRUE(WaitUntil([&] { return !WindowAt().has_value(); }, 5s));

  // Then at the resources' scale: 642 x 626, centred.
  scale_ = 2;
  const auto program = Launch({"/noblink"});
  ASSERT_TRUE(ClickSplashAway()) << "a 962 x 600 splash, then a 642 x 626 player\n" << ReadLog();
  ASSERT_TRUE(WaitUntil([&] { return WindowAt().has_value(); }, 5s));
  const Point at = *WindowAt();
  EXPECT_EQ(at.x, (width - 642) / 2);
  EXPECT_EQ(at.y, (height - 626) / 2);
  const std::vector<std::uint32_t> two = logos(at, 2);
  ASSERT_EQ(two.size(), one.size() * 4);

  // The same picture: each 2 x 2 block averages to about the 1x pixel.
  // Painted anew, not enlarged: many blocks are not one colour (a
  // pixel-doubled copy has none), and edges are one device pixel wide.
  const int w = kLogos.width;
  int mixedBlocks = 0;
  double difference = 0;
  for (int y = 0; y < kLogos.height; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t block[4] = {two[static_cast<std::size_t>((2 * y) * 2 * w + 2 * x)],
                                      two[static_cast<std::size_t>((2 * y) * 2 * w + 2 * x + 1)],
                                      two[static_cast<std::size_t>((2 * y + 1) * 2 * w + 2 * x)],
                                      two[static_cast<std::size_t>((2 * y + 1) * 2 * w + 2 * x + 1)]};
      mixedBlocks += std::ranges::any_of(block, [&](std::uint32_t p) { return p != block[0]; }) ? 1 : 0;
      for (int shift : {16, 8, 0}) {
        const int average = (Channel(block[0], shift) + Channel(block[1], shift) + Channel(block[2], shift) +
                             Channel(block[3], shift)) /
                            4;
        difference += std::abs(average - Channel(one[static_cast<std::size_t>(y * w + x)], shift));
      }
    }
  }
  const int blocks = w * kLogos.height;
  EXPECT_LT(difference / (3.0 * blocks), 12.0)
      << "the 2x picture looks like the 1x one: " << difference / (3.0 * blocks);
  EXPECT_GT(mixedBlocks, blocks / 20)
      << "a pixel-doubled copy has every block of one colour: " << mixedBlocks << " of " << blocks;

  // Forward, pressed at twice its logical position, moves to the next track.
  ASSERT_TRUE(Hears(kFirstTone));
  session_.Click({at.x + 2 * 242 + 1, at.y + 2 * 194 + 1});
  EXPECT_TRUE(Hears(kSecondTone));
  EXPECT_EQ(program->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace moxvale
