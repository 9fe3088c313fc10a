// The intro and the credits of the real program on Xvfb with a compositing
// manager, a session bus and a null sink: the splash appears, animates and
// goes (by itself or at a click), the player window comes, a first run
// opens the credits over it, which scroll, and closing the player and then
// the credits ends the program with exit code 0. The music goes on without a gap through the splash's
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

#include "integration/program_fixture.h"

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
constexpr int kPlayerWidth = 321;
constexpr int kPlayerHeight = 313;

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

  std::optional<Rect> Splash() const { return ViewableWindow(kSplashWidth, kSplashHeight); }
  std::optional<Rect> About() const { return ViewableWindow(kAboutWidth, kAboutHeight); }
  std::optional<Rect> Player() const { return ViewableWindow(kPlayerWidth, kPlayerHeight); }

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

  // The longest run of near-silent samples of the recording between two
  // times from its start; nothing when it does not get that long in 10 s.
  std::optional<std::size_t> LongestGap(const std::filesystem::path& recording, Clock::duration from,
                                        Clock::duration to) {
    const auto index = [](Clock::duration at) {
      return static_cast<std::size_t>(std::chrono::duration<double>(at).count() * testing::kRate);
    };
    std::vector<float> samples;
    if (!WaitUntil(
            [&] {
              samples.resize(std::filesystem::file_size(recording) / sizeof(float));
              std::ifstream(recording, std::ios::binary)
                  .read(reinterpret_cast<char*>(samples.data()),
                        static_cast<std::streamsize>(samples.size() * sizeof(float)));
              return samples.size() > index(to);
            },
            10s)) {
      return std::nullopt;
    }
    std::size_t quiet = 0;
    std::size_t longest = 0;
    for (std::size_t i = index(from); i < index(to); ++i) {
      quiet = std::abs(samples[i]) < 0.05f ? quiet + 1 : 0;
      if (quiet > longest) {
        longest = quiet;
        gapEndMs_ = static_cast<int>(i * 1000 / testing::kRate);
      }
    }
    return longest;
  }

  int gapEndMs_ = 0;

  static Rect Centred(int width, int height) {
    return {(kScreen.width - width) / 2, (kScreen.height - height) / 2, width, height};
  }
};

TEST_F(IntroTest, FirstRunSplashThenPlayerAndCreditsThenClosingBothEndsTheProgramWithCodeZero) {
  const auto recording = Clock::now();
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

  // The player window shows, and on this first run the credits open
  // centred over it.
  ASSERT_TRUE(WaitUntil([&] { return Player().has_value() && About().has_value(); }, 2s));
  const Rect player = *Player();
  EXPECT_EQ(player, Centred(kPlayerWidth, kPlayerHeight));
  const Rect about = *About();
  EXPECT_EQ(about, (Rect{(player.x + player.right() - kAboutWidth) / 2,
                         (player.y + player.bottom() - kAboutHeight) / 2, kAboutWidth, kAboutHeight}));
  const Rect credits{about.x + 9, about.y + 25, 354, 226};
  const std::vector<std::uint32_t> before = Pixels(credits);
  EXPECT_TRUE(WaitUntil([&] { return Pixels(credits) != before; }, 2s)) << "the credits do not scroll";

  // The tone does not break off while the splash's fade blocks its thread
  // (the 400 ms before the splash went, with 300 ms on either side for the
  // recorder's start and latency).
  const auto fadeEnd = shown + gone - recording;
  const std::optional<std::size_t> gap = LongestGap(dir_ / "sink.raw", fadeEnd - 700ms, fadeEnd + 300ms);
  ASSERT_TRUE(gap.has_value()) << "the recording stays too short";
  EXPECT_LT(*gap, 44u) << "a gap of " << *gap << " samples ending " << gapEndMs_
                       << " ms into the recording (the splash went " << goneMs << " ms after it showed)";

  // The credits cover the player's buttons: drag them aside by their top
  // strip (the caption), 250 pixels to the left.
  session_.MovePointer({about.x + 100, about.y + 12});
  session_.Button(1, true);
  for (int step = 1; step <= 10; ++step) {
    session_.MovePointer({about.x + 100 - 25 * step, about.y + 12});
    std::this_thread::sleep_for(20ms);
  }
  session_.Button(1, false);
  ASSERT_TRUE(WaitUntil([&] { return About().has_value() && About()->x < about.x - 200; }, 2s))
      << About().value_or(Rect{}).x;
  const Rect moved = *About();
  // The move ends when the program handles the release and gives the
  // pointer back; a click before that would still go to the credits.
  ASSERT_TRUE(WaitUntil([&] { return !session_.PointerGrabbed(); }, 2s));

  // Closing the player leaves the credits and the music; closing the
  // credits then ends the program.
  session_.Click({player.x + 243, player.y + 277});
  ASSERT_TRUE(WaitUntil([&] { return !Player().has_value(); }, 2s));
  EXPECT_TRUE(About().has_value());
  EXPECT_TRUE(program->Running());
  session_.Click({moved.x + 360, moved.y + 9});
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
