// The intro and the credits of the real program on Xvfb with a compositing
// manager, a session bus and a null sink: the splash appears, animates and
// goes (by itself or at a click), a first run then opens the credits, which
// scroll, and closing them, with no player window left, ends the program
// with exit code 0. The music goes on without a gap through the splash's
// blocking fade.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include "program_fixture.h"

namespace moxvale {
namespace {

using namespace std::chrono_literals;
using platform::Point;
using platform::Rect;
using testing::WaitUntil;
using Clock = std::chrono::steady_clock;

constexpr Rect kScreen{0, 0, 640, 480};  // the session's Xvfb screen
constexpr int kSplashWidth = 481;
constexpr int kSplashHeight = 300;
constexpr int kAboutWidth = 401;
constexpr int kAboutHeight = 272;

class IntroTest : public testing::ProgramTest {
 protected:
  void SetUp() override {
    testing::ProgramTest::SetUp();
    ASSERT_TRUE(StartDesktopServices());
    ASSERT_TRUE(StartSoundServer());
    // A steady tone long enough to outlast the intro.
    testing::WriteWav(dir_ / "tone.wav", 20.0,
                      [](double t) { return 0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * t); });
    std::ofstream(dir_ / "list.m3u") << "tone.wav\n";
  }

  // The program's viewable top-level window of this size, if any.
  std::optional<Rect> WindowOfSize(int width, int height) const {
    Display* d = session_.display();
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
    std::optional<Rect> found;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable && a.width == width &&
          a.height == height) {
        found = Rect{a.x, a.y, a.width, a.height};
      }
    }
    if (children != nullptr) {
      XFree(children);
    }
    return found;
  }
  std::optional<Rect> Splash() const { return WindowOfSize(kSplashWidth, kSplashHeight); }
  std::optional<Rect> About() const { return WindowOfSize(kAboutWidth, kAboutHeight); }

  // The screen's pixels in a rectangle.
  std::vector<std::uint32_t> Pixels(Rect r) const {
    std::vector<std::uint32_t> pixels;
    for (int y = r.y; y < r.bottom(); y += 3) {
      for (int x = r.x; x < r.right(); x += 3) {
        pixels.push_back(session_.ScreenPixel({x, y}));
      }
    }
    return pixels;
  }

  // The longest run of near-silent samples in the `seconds` of the
  // recording that follow its first loud sample; nothing when the
  // recording does not get that long within 10 s.
  std::optional<std::size_t> LongestGapAfterFirstSound(const std::filesystem::path& recording, int seconds) {
    std::vector<float> samples;
    std::size_t first = 0;
    const bool complete = WaitUntil(
        [&] {
          samples.resize(std::filesystem::file_size(recording) / sizeof(float));
          std::ifstream(recording, std::ios::binary)
              .read(reinterpret_cast<char*>(samples.data()),
                    static_cast<std::streamsize>(samples.size() * sizeof(float)));
          first = 0;
          while (first < samples.size() && std::abs(samples[first]) < 0.1f) {
            ++first;
          }
          return samples.size() > first + static_cast<std::size_t>(seconds) * testing::kRate;
        },
        10s);
    if (!complete) {
      return std::nullopt;
    }
    std::size_t quiet = 0;
    std::size_t longest = 0;
    for (std::size_t i = first; i < first + static_cast<std::size_t>(seconds) * testing::kRate; ++i) {
      quiet = std::abs(samples[i]) < 0.05f ? quiet + 1 : 0;
      if (quiet > longest) {
        longest = quiet;
        gapEndMs_ = static_cast<int>((i - first) * 1000 / testing::kRate);
      }
    }
    return longest;
  }

  int gapEndMs_ = 0;

  static Rect Centred(int width, int height) {
    return {(kScreen.width - width) / 2, (kScreen.height - height) / 2, width, height};
  }
};

TEST_F(IntroTest, FirstRunSplashAnimatesAndGoesThenTheCreditsScrollAndTheirCloseEndsTheProgram) {
  const auto recorder = RecordSink(dir_ / "sink.raw");
  const auto program = Launch();
  ASSERT_TRUE(WaitUntil([&] { return Splash().has_value(); }, 5s));
  const auto shown = Clock::now();
  EXPECT_EQ(*Splash(), Centred(kSplashWidth, kSplashHeight));

  const Rect middle{kScreen.width / 2 - 60, kScreen.height / 2 - 40, 120, 80};
  const std::vector<std::uint32_t> early = Pixels(middle);
  std::this_thread::sleep_for(2500ms);
  EXPECT_NE(Pixels(middle), early) << "the splash does not animate";

  ASSERT_TRUE(WaitUntil([&] { return !Splash().has_value(); }, 8s));
  const auto gone = Clock::now() - shown;
  const auto goneMs = std::chrono::duration_cast<std::chrono::milliseconds>(gone).count();
  EXPECT_GT(gone, 6000ms);
  EXPECT_LT(gone, 7500ms);

  // No player window on this branch of the road: the credits open centred
  // on the work area in its place.
  ASSERT_TRUE(WaitUntil([&] { return About().has_value(); }, 2s));
  const Rect about = *About();
  EXPECT_EQ(about, Centred(kAboutWidth, kAboutHeight));
  const Rect credits{about.x + 9, about.y + 25, 354, 226};
  const std::vector<std::uint32_t> before = Pixels(credits);
  EXPECT_TRUE(WaitUntil([&] { return Pixels(credits) != before; }, 2s)) << "the credits do not scroll";

  // From the first sound to well past the splash's fade the tone never
  // breaks off.
  const std::optional<std::size_t> gap = LongestGapAfterFirstSound(dir_ / "sink.raw", 8);
  ASSERT_TRUE(gap.has_value()) << "the recording stays too short";
  EXPECT_LT(*gap, 44u) << "a gap of " << *gap << " samples ending " << gapEndMs_
                       << " ms after the first sound (the splash went after " << goneMs << " ms)";

  session_.Click({about.x + 360, about.y + 9});
  EXPECT_EQ(program->WaitForExit(5s), 0);
}

TEST_F(IntroTest, AClickEndsTheSplashAtOnceAndOnlyTheFirstRunOpensTheCredits) {
  for (const bool firstRun : {true, false}) {
    SCOPED_TRACE(firstRun ? "first run" : "later run");
    const auto program = Launch();
    ASSERT_TRUE(WaitUntil([&] { return Splash().has_value(); }, 5s));
    std::this_thread::sleep_for(500ms);
    const Rect splash = *Splash();
    session_.Click({splash.x + 100, splash.y + 100});
    const auto clicked = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return !Splash().has_value(); }, 2s));
    EXPECT_LT(Clock::now() - clicked, 1000ms);
    EXPECT_EQ(WaitUntil([&] { return About().has_value(); }, 1500ms), firstRun);
    EXPECT_EQ(program->Stop(SIGTERM), 0);
  }
}

}  // namespace
}  // namespace moxvale
