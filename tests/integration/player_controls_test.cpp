// The player window's live controls in the real program, on Xvfb with
// xcompmgr and a private PulseAudio whose null sink is recorded: a press on
// the seek bar is heard as a jump, the knob's drag sets the sink's level,
// the remaining time runs while playing and stands while paused, and the
// analyzer lights with sound and goes dark in silence. Pointer input comes
// through XTest; what the window shows is read back from the screen.

#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include "gfx/bitmap_store.h"
#include "gfx/embedded_artwork.h"
#include "integration/program_fixture.h"

namespace moxvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Point;
using platform::Rect;
using testing::kRate;
using testing::ReadSamples;
using testing::ToneShare;
using testing::WaitUntil;
using testing::WriteWav;

double Sine(double frequency, double t) {
  return std::sin(2.0 * std::numbers::pi * frequency * t);
}

// Root-mean-square level of the last `count` samples.
double TailLevel(const std::vector<float>& samples, std::size_t count) {
  if (samples.size() < count) {
    return 0.0;
  }
  double energy = 0.0;
  for (std::size_t i = samples.size() - count; i < samples.size(); ++i) {
    energy += double(samples[i]) * samples[i];
  }
  return std::sqrt(energy / double(count));
}

class PlayerControlsTest : public testing::ProgramTest {
 protected:
  // Starts the compositor, the sound server, the recording and the program
  // with a one-entry playlist; waits until the window shows and the sound
  // reaches the sink.
  void Play(const std::string& file) {
    ASSERT_TRUE(session_.StartCompositor());
    ASSERT_TRUE(StartSoundServer());
    std::ofstream(dir_ / "list.m3u", std::ios::binary) << file << "\r\n";
    recorder_ = RecordSink(dir_ / "sink.raw");
    MarkFirstRunDone();  // no credits window over the controls
    program_ = Launch();
    ASSERT_TRUE(ClickSplashAway());
    ASSERT_TRUE(WaitUntil([&] { return TailLevel(ReadSamples(dir_ / "sink.raw"), kRate / 20) > 0.01; }, 5s))
        << "no sound reached the sink";
    const platform::Rect player = *ViewableWindow(321, 313);
    origin_ = {player.x, player.y};
  }
  void TearDown() override {
    if (program_) {
      EXPECT_EQ(program_->Stop(SIGTERM), 0);
    }
    recorder_.reset();
    testing::ProgramTest::TearDown();
  }

  Point OnScreen(Point window) const { return {origin_.x + window.x, origin_.y + window.y}; }

  // The screen's RGB pixels of a rectangle of the window.
  std::vector<std::uint32_t> Crop(Rect box) const {
    const Point at = OnScreen({box.x, box.y});
    return session_.ScreenPixels({at.x, at.y, box.width, box.height});
  }

  // Presses at `from`, drags through `path` (the first step past the drag
  // threshold) and keeps the button down.
  void PressAndDrag(Point from, std::initializer_list<Point> path) const {
    session_.MovePointer(OnScreen(from));
    session_.Button(1, true);
    for (const Point p : path) {
      std::this_thread::sleep_for(50ms);
      session_.MovePointer(OnScreen(p));
    }
  }

  // The sink's level once a change has had time to reach the recording.
  double LevelAfterChange() const {
    std::this_thread::sleep_for(900ms);
    return TailLevel(ReadSamples(dir_ / "sink.raw"), kRate / 5);
  }

  std::unique_ptr<testing::Process> recorder_;
  std::unique_ptr<testing::Process> program_;
  Point origin_;
};

TEST_F(PlayerControlsTest, APressOnTheSeekBarIsHeardAsAJump) {
  // Four seconds of 500 Hz, then four of 1,000 Hz.
  WriteWav(dir_ / "halves.wav", 8.0, [](double t) { return 0.4 * Sine(t < 4.0 ? 500.0 : 1000.0, t); });
  Play("halves.wav");
  std::this_thread::sleep_for(500ms);
  session_.Click(OnScreen({117 + 60 + 3, 161}));  // 60 / 75 of the way: 6.4 s
  std::this_thread::sleep_for(1s);
  const std::vector<float> samples = ReadSamples(dir_ / "sink.raw");

  constexpr std::size_t kWindow = kRate / 20;
  std::optional<std::size_t> low, high;
  for (std::size_t begin = 0; begin + kWindow <= samples.size(); begin += kWindow) {
    if (!low && ToneShare(samples, begin, kWindow, 500.0) > 0.5) {
      low = begin;
    }
    if (low && !high && ToneShare(samples, begin, kWindow, 1000.0) > 0.5) {
      high = begin;
    }
  }
  ASSERT_TRUE(low && high) << "the two halves were not both heard";
  const double lowSeconds = double(*high - *low) / kRate;
  EXPECT_LT(lowSeconds, 2.5) << "the first half played out instead of a jump";
  EXPECT_GT(lowSeconds, 0.3);
}

TEST_F(PlayerControlsTest, DraggingTheKnobLeftSilencesAndRightRestoresAt0004APixel) {
  WriteWav(dir_ / "tone.wav", 20.0, [](double t) { return 0.5 * Sine(440.0, t); });
  Play("tone.wav");
  // The tone's own level: a sine of amplitude 0.5 at full volume.
  const double full = 0.5 / std::sqrt(2.0);
  EXPECT_NEAR(LevelAfterChange() / full, 1.0, 0.05);
  const Point knob{80, 155};
  PressAndDrag(knob, {{knob.x - 10, knob.y}, {knob.x - 125, knob.y}});  // 1.0 - 125 x 0.004
  const double half = LevelAfterChange();
  session_.MovePointer(OnScreen({knob.x - 200, knob.y + 100}));  // pinned at 0
  const double silent = LevelAfterChange();
  session_.MovePointer(OnScreen({knob.x + 10, knob.y}));  // back past the start: 1.0
  const double restored = LevelAfterChange();
  session_.Button(1, false);
  RecordProperty("levels", ::testing::PrintToString(std::vector<double>{half, silent, restored}));
  EXPECT_NEAR(half / full, 0.5, 0.02);
  EXPECT_LT(silent, full * 0.001);
  EXPECT_NEAR(restored / full, 1.0, 0.02);
}

TEST_F(PlayerControlsTest, TheRemainingTimeRunsWhilePlayingAndStandsWhilePaused) {
  WriteWav(dir_ / "tone.wav", 20.0, [](double t) { return 0.3 * Sine(440.0, t); });
  Play("tone.wav");
  const Rect time{139, 188, 35, 9};
  const auto first = Crop(time);
  std::this_thread::sleep_for(1500ms);
  EXPECT_NE(Crop(time), first) << "the time did not change while playing";

  session_.Click(OnScreen({221, 216}));  // pause
  std::this_thread::sleep_for(300ms);
  const auto paused = Crop(time);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Crop(time), paused) << "the time moved while paused";
}

TEST_F(PlayerControlsTest, TheAnalyzerLightsWithSoundAndGoesDarkInSilence) {
  // A sine in the band of each column but the two lowest, then silence.
  const std::vector<int> bins = {2, 5, 9, 13, 23, 34, 57, 92, 139, 231};
  WriteWav(dir_ / "chord.wav", 8.0, [&](double t) {
    if (t >= 2.5) {
      return 0.0;
    }
    double sum = 0.0;
    for (const int bin : bins) {
      sum += 0.09 * Sine(bin * double(kRate) / 1024.0, t);
    }
    return sum;
  });
  Play("chord.wav");
  gfx::BitmapStore images;
  gfx::LoadEmbeddedBitmaps(images);
  const gfx::Bitmap& ground = *images.Lookup("M_ANALYZER_SUB.BMP").bitmap;
  const Rect box{116, 106, ground.width(), ground.height()};
  const auto dark = [&](const std::vector<std::uint32_t>& pixels) {
    int differing = 0;
    for (int y = 0; y < box.height; ++y) {
      for (int x = 0; x < box.width; ++x) {
        differing +=
            pixels[static_cast<std::size_t>(y * box.width + x)] != (ground.at(x, y) & 0xFFFFFF) ? 1 : 0;
      }
    }
    return differing == 0;
  };
  const auto litLow = [&](const std::vector<std::uint32_t>& pixels) {
    return std::count(pixels.begin(), pixels.end(), 0xFFACFCu);  // the low cells' pink core
  };
  std::this_thread::sleep_for(700ms);
  const auto playing = Crop(box);
  EXPECT_GT(litLow(playing), 12 * 10) << "fewer than ten low cells lit";
  EXPECT_FALSE(dark(playing));
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(dark(Crop(box))) << "the grid did not go dark in silence";
}

}  // namespace
}  // namespace moxvale
