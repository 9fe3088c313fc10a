// The player window's live controls on the in-memory desktop and the fake
// audio library: the seek bar and remaining time, the volume knob, the track
// labels and the spectrum analyzer, driven by the pointer, the position and
// pulse timers and the 75 ms spectrum tick, checked in the presented pixels.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "player_window/player_fixture.h"
#include "support/scale_name.h"

namespace moxvale::player_window {
namespace {

using namespace std::chrono_literals;
using namespace player_layout;
using testing::PlayerWindowTest;
using Spectrum = std::array<float, playback::kFftBins>;

constexpr std::uint32_t kYellow = gfx::Argb(255, 253, 229, 1);

class LiveControlsTest : public PlayerWindowTest {
 protected:
  explicit LiveControlsTest(int displayScale = 1) : PlayerWindowTest(displayScale) {}
  const gfx::Bitmap& shown() const { return state().frame; }

  // The left edge of the slider in a picture: the first pixel of the bar's
  // middle row that is not the bar's yellow (with or without its red
  // bloom), in logical pixels.
  static int SliderLeft(const gfx::Bitmap& picture) {
    const int s = picture.scale();
    for (int x = kSeekBar.x; x < kSeekBar.right(); ++x) {
      if (gfx::RedOf(picture.at(x * s, (kSeekBar.y + 2) * s)) < 240) {
        return x;
      }
    }
    return -1;
  }

  double PositionMs() const { return shell.engine->GetPositionMs(); }
  std::size_t Seeks() const { return audio.Count("SetPosition"); }

  // The spectrum the engine reads next (the library's values are a quarter
  // of the frame's).
  void SetSpectrum(const Spectrum& frame) {
    Spectrum library{};
    for (std::size_t i = 0; i < frame.size(); ++i) {
      library[i] = frame[i] / playback::PlayerEngine::kSpectrumGain;
    }
    audio.SetFft(library);
  }
  static Spectrum Column(int column, float value) {
    Spectrum frame{};
    frame[static_cast<std::size_t>(SpectrumGrid::kColumnBins[static_cast<std::size_t>(column)])] = value;
    return frame;
  }
  // One tick of the light timer, which sends the spectrum.
  void Tick() { desktop.AdvanceBy(shell::kLightTickPeriod); }

  // Device pixels of the logical box.
  int CountPixels(const gfx::Bitmap& picture, ui::Rect box, std::uint32_t value) const {
    const int s = picture.scale();
    int count = 0;
    for (int y = box.y * s; y < box.bottom() * s; ++y) {
      for (int x = box.x * s; x < box.right() * s; ++x) {
        count += picture.at(x, y) == value ? 1 : 0;
      }
    }
    return count;
  }
  // True when the picture shows only the skin (as it was under the
  // controls) in `box`.
  ::testing::AssertionResult ShowsSkin(ui::Rect box) {
    const gfx::Bitmap& skin = Image("M_PLAYER.BMP");
    for (int y = box.y; y < box.bottom(); ++y) {
      for (int x = box.x; x < box.right(); ++x) {
        if (shown().at(x, y) != skin.at(x, y)) {
          return ::testing::AssertionFailure() << "differs at " << x << "," << y;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
};

// The same fixture at each scale of the test's parameter.
class LiveControlsAtScale : public LiveControlsTest, public ::testing::WithParamInterface<int> {
 protected:
  LiveControlsAtScale() : LiveControlsTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Scales, LiveControlsAtScale, ::testing::Values(1, 2), test_support::ScaleName);

// ---- seek bar and remaining time ----

TEST(SeekBarFigures, RemainingTextSliderPositionAndTimerPeriod) {
  struct Case {
    double positionMs, lengthMs;
    const char* text;
    std::uint32_t slider;
    int periodMs;
  };
  const Case cases[] = {
      {0, 83'000, "-01:23", 0, 553},
      {40 * 60'000, 100 * 60'000, "-60:00", 30, 1000},
      {0, 100 * 60'000 + 1'000, "-99:01", 0, 1000},
      {59'999, 60'000, "-00:00", 74, 400},
      {0, 10'000, "-00:10", 0, 250},
      {0, 0, "-00:00", 74, 250},                  // a length of 0
      {5'000, std::nan(""), "-00:00", 74, 1000},  // a length the engine cannot report
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.positionMs << " of " << c.lengthMs);
    EXPECT_EQ(SeekBar::RemainingText(c.positionMs, c.lengthMs), c.text);
    EXPECT_EQ(SeekBar::SliderPosition(c.positionMs, c.lengthMs, 75), c.slider);
    EXPECT_EQ(SeekBar::PositionPeriod(c.lengthMs, 75).count(), c.periodMs);
  }
}

// The 75 positions, the ends and the bloom's ticks at every scale.
TEST_P(LiveControlsAtScale, APressAtEitherEndOfTheBarSeeksThereAndTheSliderBloomsUnderThePointer) {
  Start();
  desktop.AdvanceBy(5s);  // the slider stands in the middle, off both ends
  ASSERT_EQ(controls().seekBar.positions(), 75u);
  Click({kSeekBar.x, 161});
  EXPECT_NEAR(PositionMs(), 0.0, 1.0);
  EXPECT_EQ(SliderLeft(shown()), kSeekBar.x);

  desktop.AdvanceBy(5s - 250ms);
  Click({kSeekBar.right() - 1, 161});
  EXPECT_NEAR(PositionMs(), 74 * 10'000.0 / 75, 1.0);
  EXPECT_EQ(SliderLeft(shown()), kSeekBar.x + 74);
  EXPECT_TRUE(desktop.TimerRunning(handle(), timer::kSliderHover));
  desktop.AdvanceBy(280ms);
  EXPECT_EQ(controls().seekBar.sliderLevel(), 7u) << "the pointer rests on the slider";
  EXPECT_EQ(Seeks(), 2u);
}

TEST_F(LiveControlsTest, APressOnTheSliderReleasedWithoutMovingDoesNothing) {
  Start();
  desktop.AdvanceBy(3s);
  const int slider = SliderLeft(shown());
  Click({slider + 3, 161});
  EXPECT_EQ(Seeks(), 0u);
  EXPECT_FALSE(controls().seekBar.dragging());
  EXPECT_TRUE(desktop.TimerRunning(handle(), timer::kPosition));
}

TEST_F(LiveControlsTest, DraggingMovesOnlyThePictureAndSeeksOnceOnRelease) {
  Start();
  desktop.AdvanceBy(3s);  // position 22
  ASSERT_EQ(controls().seekBar.sliderPos(), 22u);
  const int grab = kSeekBar.x + 22 + 3;
  desktop.MovePointer(Screen({grab, 161}));
  desktop.PressLeft();
  desktop.MovePointer(Screen({grab + 10, 161}));  // past the threshold: the drag begins
  ASSERT_TRUE(controls().seekBar.dragging());
  EXPECT_FALSE(desktop.TimerRunning(handle(), timer::kPosition));
  const gfx::Bitmap timeBefore = *gfx::CopyRectToBitmap(shown(), kTimer).bitmap;

  desktop.MovePointer(Screen({600, 400}));  // far beyond the right end
  EXPECT_EQ(SliderLeft(shown()), kSeekBar.x + 74);
  desktop.MovePointer(Screen({-200, 161}));  // and the left
  EXPECT_EQ(SliderLeft(shown()), kSeekBar.x);
  desktop.AdvanceBy(1s);
  EXPECT_EQ(Seeks(), 0u);
  EXPECT_EQ(*gfx::CopyRectToBitmap(shown(), kTimer).bitmap, timeBefore) << "the time stands";
  EXPECT_EQ(controls().seekBar.sliderPos(), 22u);

  desktop.MovePointer(Screen({grab + 8, 161}));
  desktop.ReleaseLeft();
  EXPECT_EQ(Seeks(), 1u);
  EXPECT_NEAR(PositionMs(), 30 * 10'000.0 / 75, 1.0);
  EXPECT_EQ(controls().seekBar.sliderPos(), 30u);
  EXPECT_TRUE(desktop.TimerRunning(handle(), timer::kPosition));
  EXPECT_EQ(desktop.capture(), platform::WindowHandle{});
}

TEST_F(LiveControlsTest, ACaptureTakenAwayEndsTheDragAsAReleaseAtTheLastPosition) {
  Start();
  desktop.AdvanceBy(3s);
  const int grab = kSeekBar.x + 22 + 3;
  desktop.MovePointer(Screen({grab, 161}));
  desktop.PressLeft();
  desktop.MovePointer(Screen({grab + 10, 161}));
  desktop.MovePointer(Screen({grab + 18, 161}));
  desktop.TakeCaptureAway();
  EXPECT_FALSE(controls().seekBar.dragging());
  EXPECT_EQ(Seeks(), 1u);
  EXPECT_NEAR(PositionMs(), 40 * 10'000.0 / 75, 1.0);
  desktop.ReleaseLeft();
  EXPECT_EQ(Seeks(), 1u) << "the release after it seeks no more";
}

TEST_P(LiveControlsAtScale, TheTimeCountsDownInTheTimersYellowAndStandsStillWhilePaused) {
  Start();
  desktop.MovePointer({5, 5});
  desktop.AdvanceBy(2100ms);  // the label pulse is over
  // The digits are cut out of the display and show the timer's colour.
  EXPECT_GT(CountPixels(shown(), kTimer, kYellow), 10 * scale * scale);
  const auto time = [&] { return *gfx::CopyRectToBitmap(shown(), kTimer).bitmap; };
  const gfx::Bitmap first = time();
  desktop.AdvanceBy(1s);
  EXPECT_NE(time(), first);
  EXPECT_EQ(time(), *gfx::CopyRectToBitmap(window->backBuffer(), kTimer).bitmap)
      << "what the timer drew reached the screen";

  Click({221, 216});  // pause
  const gfx::Bitmap paused = time();
  desktop.AdvanceBy(3s);
  EXPECT_EQ(time(), paused);
}

TEST_F(LiveControlsTest, TheTimeAloneWaitsForTheAnalyzersPresent) {
  // 30 s over 75 positions: the slider moves every 400 ms, the position
  // timer ticks every 250 ms, and the time changes every second.
  Start();
  Click({257, 180});  // backward: three.ogg
  desktop.MovePointer({5, 5});
  desktop.AdvanceBy(2100ms);
  const std::size_t before = state().presentedDamage.size();
  desktop.AdvanceBy(4s);
  int sliderPresents = 0;
  int timePresents = 0;
  for (std::size_t i = before; i < state().presentedDamage.size(); ++i) {
    const ui::Rect damage = state().presentedDamage[i];
    const bool slider = damage == kSeekBar || damage == gfx::Union(kSeekBar, kTimer);
    const bool time = damage == kTimer || damage == gfx::Union(kSeekBar, kTimer);
    if (!slider && !time) {
      ADD_FAILURE() << "unexpected present " << damage.x << "," << damage.y << " " << damage.width << "x"
                    << damage.height;
    }
    sliderPresents += slider ? 1 : 0;
    timePresents += time ? 1 : 0;
  }
  // The slider presents when it moves. The time is drawn only when its
  // second changes, not on every position tick: it goes with the slider's
  // present when the slider moves too, else with the next spectrum frame.
  EXPECT_NEAR(sliderPresents, 10, 1);
  EXPECT_NEAR(timePresents, 4, 1);
}

// ---- volume knob ----

TEST(VolumeKnobFigures, DragVolumeAddsRightAndUpAndPinsAtTheEnds) {
  struct Case {
    float start;
    ui::Point move;
    float volume;
  };
  const Case cases[] = {
      {0.5f, {100, 50}, 0.7f}, {0.5f, {-50, 50}, 0.1f},   {0.5f, {0, -125}, 1.0f}, {1.0f, {-125, 0}, 0.5f},
      {0.2f, {-600, 0}, 0.0f}, {0.2f, {600, -600}, 1.0f}, {0.3f, {0, 0}, 0.3f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(VolumeKnob::DragVolume({70, 150}, c.start, {70 + c.move.x, 150 + c.move.y}), c.volume)
        << c.start << " moved " << c.move.x << "," << c.move.y;
  }
  // The example and the pins hold exactly.
  EXPECT_EQ(VolumeKnob::DragVolume({0, 0}, 0.5f, {100, 50}), 0.7f);
  EXPECT_EQ(VolumeKnob::DragVolume({0, 0}, 0.2f, {-600, 0}), 0.0f);
  EXPECT_EQ(VolumeKnob::DragVolume({0, 0}, 0.2f, {0, -600}), 1.0f);
}

TEST_F(LiveControlsTest, TheKnobDragSetsTheVolumeAtOncePinsAndMovesBackFromTheStart) {
  Start();
  const ui::Point centre{80, 155};
  Click(centre);
  EXPECT_EQ(controls().volumeKnob.volume(), 1.0f) << "a click changes nothing";

  desktop.MovePointer(Screen(centre));
  desktop.PressLeft();
  desktop.MovePointer(Screen({centre.x - 10, centre.y}));
  ASSERT_TRUE(controls().volumeKnob.dragging());
  desktop.MovePointer(Screen({centre.x - 125, centre.y}));
  EXPECT_FLOAT_EQ(shell.engine->Volume(), 0.5f);
  EXPECT_EQ(audio.VolumeOf(shell.engine->CurrentChannel()), shell.engine->Volume())
      << "at once, while dragging";
  desktop.MovePointer(Screen({centre.x - 400, centre.y + 100}));
  EXPECT_EQ(audio.VolumeOf(shell.engine->CurrentChannel()), 0.0f);
  desktop.MovePointer(Screen({centre.x - 100, centre.y}));
  EXPECT_FLOAT_EQ(controls().volumeKnob.volume(), 0.6f) << "from the drag's start, not the pin";
  desktop.AdvanceBy(400ms);
  EXPECT_EQ(controls().volumeKnob.hoverLevel(), 7u) << "the bloom climbs wherever the pointer is";
  desktop.ReleaseLeft();
  EXPECT_FALSE(controls().volumeKnob.dragging());

  Click({242, 194});  // forward: the volume carries over
  EXPECT_EQ(audio.VolumeOf(shell.engine->CurrentChannel()), controls().volumeKnob.volume());
}

TEST_F(LiveControlsTest, TheLitArcGrowsFromTheUpperLeftEndWithTheVolume) {
  // Two points on the ring, seen from its centre: at 120 degrees (upper
  // left) and at -40 degrees (lower right).
  const ui::Point upperLeft{7, 4};
  const ui::Point lowerRight{34, 37};
  ASSERT_GT(gfx::AlphaOf(Image("M_VOLUMEBLOOM.BMP").at(upperLeft.x, upperLeft.y)), 200u);
  ASSERT_GT(gfx::AlphaOf(Image("M_VOLUMEBLOOM.BMP").at(lowerRight.x, lowerRight.y)), 200u);
  Start();
  const ui::Point centre{80, 155};
  struct Look {
    std::uint32_t upperLeft, lowerRight;
  };
  const auto lookAt = [&](float volume) {
    if (volume != controls().volumeKnob.volume()) {
      const int pixels = static_cast<int>(std::lround((volume - controls().volumeKnob.volume()) / 0.004f));
      desktop.MovePointer(Screen(centre));
      desktop.PressLeft();
      desktop.MovePointer(Screen({centre.x, centre.y + 10}));
      desktop.MovePointer(Screen({centre.x + pixels, centre.y}));
      desktop.ReleaseLeft();
    }
    desktop.MovePointer({5, 5});
    desktop.AdvanceBy(400ms);  // back at rest
    EXPECT_EQ(controls().volumeKnob.hoverLevel(), 0u);
    return Look{shown().at(kKnob.x + upperLeft.x, kKnob.y + upperLeft.y),
                shown().at(kKnob.x + lowerRight.x, kKnob.y + lowerRight.y)};
  };
  const Look full = lookAt(1.0f);
  const Look half = lookAt(0.5f);
  const Look none = lookAt(0.0f);
  EXPECT_EQ(half.upperLeft, full.upperLeft);
  EXPECT_NE(none.upperLeft, full.upperLeft);
  EXPECT_EQ(half.lowerRight, none.lowerRight);
  EXPECT_NE(full.lowerRight, none.lowerRight);
  EXPECT_GT(gfx::GreenOf(full.lowerRight), gfx::GreenOf(none.lowerRight)) << "lit in yellow";
}

// ---- track labels ----

TEST(TrackLabelFigures, ThePulseRisesAndFallsEverySixteenStepsAndEndsAtFullStrength) {
  const std::array<int, 17> period = {7,   38,  69,  100, 131, 162, 193, 224, 255,
                                      224, 193, 162, 131, 100, 69,  38,  7};
  for (std::uint32_t step = 0; step < period.size(); ++step) {
    EXPECT_EQ(LabelPulse::Strength(step), period[step]) << step;
  }
  EXPECT_EQ(LabelPulse::Strength(LabelPulse::kLastStep), 255);
}

TEST_F(LiveControlsTest, ATrackChangeRestartsThePulseWhichEndsWithTheTextsAtFullColour) {
  Start();
  desktop.MovePointer({5, 5});
  desktop.AdvanceBy(500ms);
  EXPECT_EQ(controls().labels.pulseStep(), 10u);
  Click({242, 194});  // forward: two.xm, a module without a remake author
  EXPECT_EQ(controls().labels.pulseStep(), 0u);
  const int presents = state().presentCount;
  desktop.AdvanceBy(2050ms);
  EXPECT_FALSE(desktop.TimerRunning(handle(), timer::kLabelPulse));
  EXPECT_EQ(controls().labels.pulseStep(), 41u);
  EXPECT_GE(state().presentCount - presents, 41);
  // At full strength the glyphs show the colour images exactly; around
  // them the background stays.
  EXPECT_GT(CountPixels(shown(), kTitleLabel, kYellow), 20);
  EXPECT_GT(CountPixels(shown(), kAuthorLabel, gfx::Argb(255, 165, 50, 43)), 20);
  EXPECT_TRUE(ShowsSkin(kRemakeLabel)) << "no remake author for a module";
  desktop.AdvanceBy(1s);
  EXPECT_GT(CountPixels(shown(), kTitleLabel, kYellow), 20) << "and stay so";
}

TEST_F(LiveControlsTest, AnOverLongTitleIsCutInsideItsBox) {
  Start("#EXTM3U\n#EXTINF:10,1,A Title Far Too Long For Its Little Box By Far,Composer,Remaker\none.ogg\n");
  desktop.MovePointer({5, 5});
  desktop.AdvanceBy(2100ms);
  const ui::Rect box = kTitleLabel;
  int left = box.right();
  int right = box.x - 1;
  for (int y = box.y; y < box.bottom(); ++y) {
    for (int x = box.x; x < box.right(); ++x) {
      if (shown().at(x, y) == kYellow) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  EXPECT_LT(left, box.x + 6) << "the line fills the box";
  EXPECT_GT(right, box.right() - 7);
  EXPECT_TRUE(ShowsSkin({box.x - 1, box.y, 1, box.height}));
  EXPECT_TRUE(ShowsSkin({box.right(), box.y, 1, box.height}));
}

// ---- spectrum analyzer ----

TEST(AnalyzerFigures, RowsLightAtTheirThresholdsAndNotJustBelow) {
  // Row r lights from 2^((r - 0.5) / 8) - 1 on.
  for (std::uint32_t r = 1; r <= 8; ++r) {
    const double threshold = std::exp2((r - 0.5) / 8) - 1;
    EXPECT_EQ(SpectrumGrid::LitRows(static_cast<float>(threshold * 1.0005)), r);
    EXPECT_EQ(SpectrumGrid::LitRows(static_cast<float>(threshold * 0.9995)), r - 1);
  }
  EXPECT_EQ(SpectrumGrid::LitRows(0.0f), 0u);
  EXPECT_EQ(SpectrumGrid::LitRows(1.0f), 8u);
  EXPECT_EQ(SpectrumGrid::LitRows(50.0f), 8u);
}

TEST_F(LiveControlsTest, ALitCellFadesOutOverSixFramesAndOnlyTheColumnsElementsCount) {
  Start();
  SetSpectrum(Column(3, 1.0f));
  Tick();
  for (int r = 1; r <= 8; ++r) {
    EXPECT_EQ(controls().analyzer.cell(3, r), 255) << r;
  }
  Spectrum elsewhere;
  elsewhere.fill(1.0f);
  for (const int bin : SpectrumGrid::kColumnBins) {
    elsewhere[static_cast<std::size_t>(bin)] = 0.0f;
  }
  SetSpectrum(elsewhere);
  for (const int expected : {207, 159, 111, 63, 15, 0}) {
    Tick();
    EXPECT_EQ(controls().analyzer.cell(3, 1), expected);
  }
  for (int c = 0; c < SpectrumGrid::kColumns; ++c) {
    for (int r = 1; r <= 8; ++r) {
      EXPECT_EQ(controls().analyzer.cell(c, r), 0) << c << "," << r;
    }
  }
  // A value between two thresholds: the rows above it fade.
  SetSpectrum(Column(0, 1.0f));
  Tick();
  SetSpectrum(Column(0, 0.3f));
  Tick();
  EXPECT_EQ(controls().analyzer.cell(0, 3), 255);
  EXPECT_EQ(controls().analyzer.cell(0, 4), 207);
}

TEST_F(LiveControlsTest, AModuleSwitchesToBlackAndWhiteAtTheNextFrameWithTheIntensitiesCarried) {
  Start();
  SetSpectrum(Column(0, 1.0f));
  Tick();
  const ui::Point core{kAnalyzer.x + 2, 148 + 1};  // inside the bottom left cell
  EXPECT_EQ(shown().at(core.x, core.y), Image("M_ANALYZER_LOW.BMP").at(2, 1));
  Click({242, 194});  // forward: two.xm
  SetSpectrum({});
  Tick();
  gfx::Bitmap expected = Image("M_ANALYZER_SUB_BW.BMP");
  gfx::BlendImage(expected, {0, 42}, Image("M_ANALYZER_LOW_BW.BMP"), 207);
  EXPECT_EQ(shown().at(core.x, core.y), expected.at(2, 43));
  // The grounds switch too, where the two differ (away from column 0).
  const gfx::Bitmap& colourGround = Image("M_ANALYZER_SUB.BMP");
  int differing = 0;
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 7; x < expected.width(); ++x) {
      if (colourGround.at(x, y) != expected.at(x, y)) {
        ++differing;
        EXPECT_EQ(shown().at(kAnalyzer.x + x, kAnalyzer.y + y), expected.at(x, y)) << x << "," << y;
      }
    }
  }
  EXPECT_GT(differing, 100);
}

// Cells and grid in logical pixels at every scale: the boxes of the
// changed columns go out in device pixels.
TEST_P(LiveControlsAtScale, TheAnalyzerPresentsOnlyTheColumnsThatChanged) {
  Start();
  Click({221, 216});  // pause: silence, and the position stands
  desktop.MovePointer({5, 5});
  desktop.AdvanceBy(2100ms);  // the pulse and every fade are over
  const int presents = state().presentCount;
  desktop.AdvanceBy(1s);
  EXPECT_EQ(state().presentCount, presents) << "an unchanged grid presents nothing";

  Click({221, 216});  // play
  desktop.MovePointer({5, 5});
  desktop.AdvanceBy(2100ms);  // the play button's bloom and the pulse are over
  // Columns 2, 3 and 7 light: two runs of columns, 7 pixels apart each.
  Spectrum frame = Column(2, 1.0f);
  frame[static_cast<std::size_t>(SpectrumGrid::kColumnBins[3])] = 0.1f;
  frame[static_cast<std::size_t>(SpectrumGrid::kColumnBins[7])] = 1.0f;
  const std::vector<platform::Rect> runs{Device({kAnalyzer.x + 14, kAnalyzer.y, 13, kAnalyzer.height}),
                                         Device({kAnalyzer.x + 49, kAnalyzer.y, 6, kAnalyzer.height})};
  // To the tick's next beat (kept since start-up), where the last present
  // is the tick's (the position timer may share it).
  desktop.AdvanceBy(shell::kLightTickPeriod - desktop.Now() % shell::kLightTickPeriod);
  SetSpectrum(frame);
  for (int tick = 0; tick < 7; ++tick) {
    SCOPED_TRACE(tick);
    const int ticked = state().presentCount;
    desktop.AdvanceBy(shell::kLightTickPeriod);
    // The frame of tick 0 lights the cells; six more fade them out, in
    // the same columns only.
    ASSERT_GT(state().presentCount, ticked);
    std::vector<platform::Rect> analyzerBoxes;
    for (const platform::Rect& box : state().presentedBoxes.back()) {
      if (!gfx::Intersection(box, Device(kAnalyzer)).Empty()) {
        analyzerBoxes.push_back(box);
      }
    }
    EXPECT_EQ(analyzerBoxes, runs);
    if (tick == 0) {
      SetSpectrum({});
    }
  }
  EXPECT_EQ(controls().analyzer.cell(7, 8), 0);
  const gfx::Bitmap& expected = Image("M_ANALYZER_SUB.BMP");
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) {
      ASSERT_EQ(shown().at(kAnalyzer.x * scale + x, kAnalyzer.y * scale + y), expected.at(x, y))
          << x << "," << y;
    }
  }
  Tick();
  for (const platform::Rect& box : state().presentedBoxes.back()) {
    EXPECT_TRUE(gfx::Intersection(box, Device(kAnalyzer)).Empty()) << "a dark grid presents nothing";
  }
}

// The timers due at one instant make one turn of the loop, and the boxes
// they draw go out in one present: at 150 ms the close button's hover step
// (every 50 ms), the labels' pulse (every 50 ms) and the analyzer's frame
// (every 75 ms) share it, each box apart (none touches another).
TEST_F(LiveControlsTest, TheTimersOfOneTurnCostOnePresent) {
  Start();
  desktop.MovePointer(Screen({242, 276}));  // the close button
  desktop.AdvanceBy(149ms);
  SetSpectrum(Column(0, 1.0f));  // lights column 0 at the tick of 150 ms
  const int presents = state().presentCount;
  desktop.AdvanceBy(1ms);
  ASSERT_EQ(state().presentCount, presents + 1);
  const std::vector<ui::Rect>& boxes = state().presentedBoxes.back();
  EXPECT_THAT(boxes, ::testing::Contains(ui::Rect{240, 274, 9, 9}));
  EXPECT_THAT(boxes, ::testing::Contains(ui::Rect{kAnalyzer.x, kAnalyzer.y, 6, kAnalyzer.height}));
  EXPECT_THAT(boxes, ::testing::Contains(kTitleLabel));
}

// Hidden while playing, nothing is drawn into the back buffer (the grid's
// cells, the position and the labels' pulse move on unseen); the show
// draws what changed meanwhile and presents it once.
TEST_F(LiveControlsTest, AHiddenWindowDrawsNothingAndItsShowDrawsWhatChangedOnce) {
  Start();
  desktop.AdvanceBy(1s);
  Click({232, 279});  // minimize
  desktop.MovePointer({5, 5});
  const gfx::Bitmap atHide = window->backBuffer();
  const int presents = state().presentCount;
  SetSpectrum(Column(7, 1.0f));
  desktop.AdvanceBy(4s);  // past slider steps and the time's seconds
  shell.playback.Next();  // a new track's pulse starts while hidden
  desktop.AdvanceBy(500ms);
  EXPECT_EQ(controls().analyzer.cell(7, 8), 255) << "the cells move while hidden";
  EXPECT_TRUE(window->backBuffer() == atHide) << "nothing drawn while hidden";
  EXPECT_EQ(state().presentCount, presents);

  desktop.Show(handle());
  EXPECT_EQ(state().presentCount, presents + 1) << "one present at the show";
  EXPECT_EQ(state().presentedDamage.back(), window->frame());
  EXPECT_EQ(shown().at(kAnalyzer.x + 7 * 7 + 2, 148 + 1), Image("M_ANALYZER_LOW_BW.BMP").at(2, 1));
  EXPECT_EQ(SliderLeft(shown()), kSeekBar.x + static_cast<int>(controls().seekBar.sliderPos()));
  EXPECT_EQ(controls().seekBar.sliderPos(), SeekBar::SliderPosition(PositionMs(), shell.engine->GetLengthMs(),
                                                                    controls().seekBar.positions()));
  int titleChanged = 0;
  for (int y = kTitleLabel.y; y < kTitleLabel.bottom(); ++y) {
    for (int x = kTitleLabel.x; x < kTitleLabel.right(); ++x) {
      titleChanged += shown().at(x, y) != atHide.at(x, y) ? 1 : 0;
    }
  }
  EXPECT_GT(titleChanged, 0) << "the new title, at the strength its pulse stands at";
}

// ---- following media controls ----

TEST_F(LiveControlsTest, MediaControlsMoveTheIconTheTimerTheSliderAndTheKnob) {
  Start();
  platform::MediaControl& media = *desktop.media().control;
  desktop.AdvanceBy(2s);
  media.Pause();
  EXPECT_FALSE(controls().playPause.playing());
  EXPECT_FALSE(desktop.TimerRunning(handle(), timer::kPosition));
  EXPECT_TRUE(ShowsBlended("M_PLAY.BMP", kPlayIconAt, 255));

  media.SetPosition(media.Track()->id, 7'500ms);  // 56 of 75 positions, while paused
  EXPECT_EQ(SliderLeft(shown()), kSeekBar.x + 56);

  media.Play();
  EXPECT_TRUE(controls().playPause.playing());
  EXPECT_TRUE(desktop.TimerRunning(handle(), timer::kPosition));
  EXPECT_TRUE(ShowsBlended("M_PAUSE.BMP", kPauseIconAt, 255));

  // The upper-left end of the ring is lit at every volume but silence.
  const ui::Point upperLeft{kKnob.x + 7, kKnob.y + 4};
  const std::uint32_t lit = shown().at(upperLeft.x, upperLeft.y);
  media.SetVolume(0.0);
  EXPECT_EQ(controls().volumeKnob.volume(), 0.0f);
  EXPECT_NE(shown().at(upperLeft.x, upperLeft.y), lit);
  media.SetVolume(0.5);
  EXPECT_EQ(shown().at(upperLeft.x, upperLeft.y), lit);
}

}  // namespace
}  // namespace moxvale::player_window
