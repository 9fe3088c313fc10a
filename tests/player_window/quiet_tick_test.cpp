// The tick that feeds the analyzer and the keyboard lights rests while
// nothing it drives can change, and comes back on its own beat: paused with
// the window shown and the pointer away, no timer of the program runs at
// all, the screen and the lights hear nothing; what wakes it (a press of
// play, drawing that waits for its present) finds it on the beat it kept.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "player_window/player_fixture.h"

namespace moxvale::player_window {
namespace {

using namespace std::chrono_literals;
using platform::Milliseconds;
using testing::PlayerWindowTest;

constexpr ui::Point kPlayPause{221, 216};
constexpr Milliseconds kTick = shell::kLightTickPeriod;

class QuietTickTest : public PlayerWindowTest {
 protected:
  // Playing with every column lit, then paused with the pointer away, and
  // left until the grid has faded out.
  void PauseAfterMusic() {
    std::array<float, playback::kFftBins> loud{};
    loud.fill(1.0f);
    audio.SetFft(loud);
    Start();
    desktop.AdvanceBy(1s);
    ASSERT_EQ(controls().analyzer.cell(0, 8), 255);
    Click(kPlayPause);
    desktop.MovePointer({5, 5});
    desktop.AdvanceBy(2s);  // blooms back at rest, the labels' pulse over, cells dark
    ASSERT_FALSE(shell.engine->IsPlaying());
  }
  bool TickRuns() const { return desktop.TimerRunning(shell.messageWindow, shell::timer::kLights); }
};

TEST_F(QuietTickTest, PausedAndShownNothingOfOursWakesOnceTheGridHasFaded) {
  PauseAfterMusic();
  EXPECT_FALSE(TickRuns());
  EXPECT_EQ(desktop.NextTimerDue(), std::nullopt) << "no timer of any window or thread runs";
  for (int c = 0; c < 12; ++c) {
    EXPECT_EQ(controls().analyzer.cell(c, 1), 0) << "the grid rests dark, column " << c;
  }
  EXPECT_EQ(desktop.lights().current, platform::LightSet{});
  const int presents = state().presentCount;
  const int lightSets = desktop.lights().setCount;
  desktop.AdvanceBy(10s);
  EXPECT_EQ(state().presentCount, presents);
  EXPECT_EQ(desktop.lights().setCount, lightSets);
}

TEST_F(QuietTickTest, TheGridStillFadesOutFullyBeforeTheTickRests) {
  std::array<float, playback::kFftBins> loud{};
  loud.fill(1.0f);
  audio.SetFft(loud);
  Start();
  desktop.AdvanceBy(kTick);
  shell.playback.Pause();  // at a beat: the grid fades 207, 159, ... 0 on the next six
  for (const int level : {207, 159, 111, 63, 15}) {
    desktop.AdvanceBy(kTick);
    EXPECT_EQ(controls().analyzer.cell(3, 5), level);
    EXPECT_TRUE(TickRuns());
  }
  desktop.AdvanceBy(kTick);
  EXPECT_EQ(controls().analyzer.cell(3, 5), 0);
  EXPECT_FALSE(TickRuns()) << "the tick that darkened the last cell was the last";
}

TEST_F(QuietTickTest, PlayAgainTicksOnTheBeatKeptSinceStartUp) {
  PauseAfterMusic();
  const Milliseconds pressAt = desktop.Now() + 30ms;
  ASSERT_NE(pressAt % kTick, 0ms) << "a press between two beats";
  desktop.AdvanceBy(30ms);
  shell.playback.Play();
  ASSERT_TRUE(shell.engine->IsPlaying());
  const int lightSets = desktop.lights().setCount;
  const Milliseconds nextBeat = pressAt + (kTick - pressAt % kTick);
  desktop.AdvanceBy(nextBeat - desktop.Now() - 1ms);
  EXPECT_EQ(desktop.lights().setCount, lightSets) << "no tick before the beat";
  desktop.AdvanceBy(1ms);
  EXPECT_EQ(desktop.lights().setCount, lightSets + 1) << "a tick on the beat";
  EXPECT_EQ(controls().analyzer.cell(0, 8), 255);
  desktop.AdvanceBy(kTick - 1ms);
  EXPECT_EQ(desktop.lights().setCount, lightSets + 1);
  desktop.AdvanceBy(1ms);
  EXPECT_EQ(desktop.lights().setCount, lightSets + 2) << "and on every beat after it";
}

// A seek while paused that changes the remaining time but not the slider
// redraws the time without a present of its own: the tick wakes and its
// present, on the beat, brings the time to the screen; then it rests again.
TEST_F(QuietTickTest, ATimeDrawnWhilePausedGoesOutWithTheNextBeat) {
  PauseAfterMusic();
  // Either side of a change of the remaining second, within one slider
  // position.
  const double length = shell.playback.LengthMs();
  const std::uint32_t positions = controls().seekBar.positions();
  const auto slider = [&](double ms) { return SeekBar::SliderPosition(ms, length, positions); };
  double before = 0.0;
  for (double change = length - 1000.0; change > 0.0 && before == 0.0; change -= 1000.0) {
    if (slider(change - 5.0) == slider(change + 5.0)) {
      before = change + 5.0;
    }
  }
  ASSERT_GT(before, 0.0);
  shell.playback.SeekToMs(before);
  desktop.AdvanceBy(1s);
  ASSERT_FALSE(TickRuns());
  ASSERT_EQ(controls().seekBar.sliderPos(), slider(before - 10.0));

  const int presents = state().presentCount;
  desktop.AdvanceBy(20ms);
  shell.playback.SeekToMs(before - 10.0);  // the time changes, the slider stays
  EXPECT_TRUE(TickRuns());
  const Milliseconds nextBeat = desktop.Now() + (kTick - desktop.Now() % kTick);
  desktop.AdvanceBy(nextBeat - desktop.Now() - 1ms);
  EXPECT_EQ(state().presentCount, presents) << "the time waits for the tick";
  desktop.AdvanceBy(1ms);
  ASSERT_EQ(state().presentCount, presents + 1);
  EXPECT_FALSE(gfx::Intersection(state().presentedDamage.back(), kTimer).Empty());
  desktop.AdvanceBy(kTick);
  EXPECT_FALSE(TickRuns());
}

}  // namespace
}  // namespace moxvale::player_window
