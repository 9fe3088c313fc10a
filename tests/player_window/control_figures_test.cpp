// The player window's controls against the figures they are drawn and
// answer by: bloom strength per level and its beat, hit shapes, where icons
// and cells sit, the seek click's aim, the slider's bloom across drags and
// under a resting pointer, and the knob's drag endings. Every expectation
// below is written from the player's own figures (positions, sizes,
// alphas), never from the code's constants.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "player_window/player_fixture.h"
#include "player_window/web_addresses.h"

namespace moxvale::player_window {
namespace {

using namespace std::chrono_literals;
using platform::Cursor;
using platform::WindowHandle;
using testing::PlayerWindowTest;

constexpr ui::Point kPlayPauseCentre{221, 216};

class ControlFigures : public PlayerWindowTest {
 protected:
  const gfx::Bitmap& shown() const { return state().frame; }

  // The pristine skin under `box` with `bloom` at the box's corner at
  // `bloomAlpha` and `icon` at `iconAt`, against the shown frame there.
  ::testing::AssertionResult ShowsButton(ui::Rect box, const char* bloom, std::uint8_t bloomAlpha,
                                         const char* icon, ui::Point iconAt) {
    gfx::Bitmap expected = Image("M_PLAYER.BMP");
    gfx::BlendImage(expected, box.topLeft(), Image(bloom), bloomAlpha);
    gfx::BlendImage(expected, iconAt, Image(icon), 255);
    for (int y = box.y; y < box.bottom(); ++y) {
      for (int x = box.x; x < box.right(); ++x) {
        if (shown().at(x, y) != expected.at(x, y)) {
          return ::testing::AssertionFailure() << "differs at " << x << "," << y;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  // The pixel an image shows at (x, y) of itself under `layer` blended at
  // `alpha`.
  std::uint32_t Layered(const char* base, const char* layer, std::uint8_t alpha, int x, int y) {
    gfx::Bitmap picture = Image(base);
    gfx::BlendImage(picture, {0, 0}, Image(layer), alpha);
    return picture.at(x, y);
  }

  void Pause() {
    Click(kPlayPauseCentre);
    desktop.MovePointer({5, 5});
    desktop.AdvanceBy(400ms);
  }
};

// ---- the pointer's order ----

// The window tests its controls in the order they are made. That order
// answers as the player's own (logos after the knob) because no two
// controls share a pixel but the about and minimize buttons, where the
// about button comes first either way.
TEST_F(ControlFigures, OnlyTheAboutAndMinimizeButtonsShareAPixel) {
  Start();
  const PlayerWindow::Controls& c = controls();
  const struct {
    const char* name;
    const gfx::Region& shape;
  } shapes[] = {{"about", c.about.hitRegion()},
                {"minimize", c.minimize.hitRegion()},
                {"close", c.close.hitRegion()},
                {"product logo", c.productLogo.hitRegion()},
                {"publisher logo", c.publisherLogo.hitRegion()},
                {"play/pause", c.playPause.hitRegion()},
                {"forward", c.forward.hitRegion()},
                {"backward", c.backward.hitRegion()},
                {"seek bar", c.seekBar.barRegion()},
                {"volume knob", c.volumeKnob.hitRegion()}};
  int shared = 0;
  for (int y = 0; y < kSkinHeight; ++y) {
    for (int x = 0; x < kSkinWidth; ++x) {
      std::string holders;
      int count = 0;
      for (const auto& s : shapes) {
        if (s.shape.Contains({x, y})) {
          holders += std::string(count++ > 0 ? " and " : "") + s.name;
        }
      }
      if (count > 1) {
        ++shared;
        EXPECT_EQ(holders, "about and minimize") << x << "," << y;
      }
    }
  }
  EXPECT_GT(shared, 0) << "the about and minimize buttons share the column x = 228";
}

// ---- logos ----

// The product logo answers in x 61 to 236, y 243 to 269 (a little smaller
// than its images); the publisher logo in x 118 to 211, y 271 to 282. (The
// corners themselves may be transparent, where presses pass through the
// window, so the shapes are asked directly.)
TEST_F(ControlFigures, EachLogoAnswersInItsHitRectangleToTheEdge) {
  Start();
  const gfx::Region& product = controls().productLogo.hitRegion();
  const gfx::Region& publisher = controls().publisherLogo.hitRegion();
  const struct {
    ui::Point at;
    bool product, publisher;
  } points[] = {
      {{61, 243}, true, false},   {{236, 269}, true, false},  {{60, 250}, false, false},
      {{237, 250}, false, false}, {{100, 242}, false, false}, {{100, 270}, false, false},
      {{118, 271}, false, true},  {{211, 282}, false, true},  {{117, 276}, false, false},
      {{212, 276}, false, false}, {{150, 283}, false, false},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(::testing::Message() << p.at.x << "," << p.at.y);
    EXPECT_EQ(product.Contains(p.at), p.product);
    EXPECT_EQ(publisher.Contains(p.at), p.publisher);
  }
  // A press in the middle of each opens its own address.
  Click({150, 256});
  Click({165, 277});
  EXPECT_EQ(desktop.openedAddresses(),
            (std::vector<std::string>{std::string(kProductWebAddress), std::string(kPublisherWebAddress)}));
}

// ---- transport buttons ----

struct TransportFigures {
  const char* name;
  ui::Rect box;  // the saved and redrawn box: right and bottom edges included
  const char* bloom;
  const char* icon;
  ui::Point iconAt;
  platform::TimerId timer;
};

void PrintTo(const TransportFigures& f, std::ostream* os) {
  *os << f.name;
}

class TransportBloom : public ControlFigures, public ::testing::WithParamInterface<TransportFigures> {};

// The bloom adds 16 of constant alpha per level, one level per 40 ms, up
// to 7, behind the icon at full strength.
TEST_P(TransportBloom, AddsSixteenPerLevelEveryFortyMillisecondsUpToSeven) {
  const TransportFigures& f = GetParam();
  Start();
  desktop.MovePointer(Screen({f.box.x + f.box.width / 2, f.box.y + f.box.height / 2}));
  ASSERT_TRUE(desktop.TimerRunning(handle(), f.timer));
  EXPECT_TRUE(ShowsButton(f.box, f.bloom, 0, f.icon, f.iconAt)) << "at rest";
  desktop.AdvanceBy(39ms);
  EXPECT_TRUE(ShowsButton(f.box, f.bloom, 0, f.icon, f.iconAt)) << "before the first tick";
  for (int level = 1; level <= 9; ++level) {
    desktop.AdvanceBy(level == 1 ? 1ms : 40ms);
    const int expected = std::min(level, 7);
    EXPECT_TRUE(ShowsButton(f.box, f.bloom, static_cast<std::uint8_t>(16 * expected), f.icon, f.iconAt))
        << "tick " << level;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, TransportBloom,
    ::testing::Values(
        TransportFigures{
            "PlayPause", {208, 203, 27, 27}, "M_PLAYPAUSE_BLOOM.BMP", "M_PAUSE.BMP", {217, 211}, 103},
        TransportFigures{
            "Forward", {234, 186, 18, 18}, "M_FORWARD_BLOOM.BMP", "M_FORWARD.BMP", {240, 192}, 104},
        TransportFigures{
            "Backward", {253, 176, 9, 9}, "M_BACKWARD_BLOOM.BMP", "M_BACKWARD.BMP", {256, 179}, 105}),
    [](const auto& test) { return std::string(test.param.name); });

// The buttons answer in the ellipse inscribed in their boxes: the corners
// of the box neither light nor press.
TEST_F(ControlFigures, TransportButtonsAnswerOnlyInsideTheirEllipses) {
  Start();
  const struct {
    ui::Point corner;  // inside the box, outside the ellipse
    ui::Point inside;
    platform::TimerId timer;
  } buttons[] = {
      {{209, 204}, kPlayPauseCentre, 103},
      {{235, 187}, {242, 194}, 104},
      {{253, 176}, {257, 180}, 105},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.timer);
    const playback::TrackId channel = shell.engine->CurrentChannel();
    const bool playing = shell.engine->IsPlaying();
    desktop.MovePointer(Screen(b.corner));
    EXPECT_FALSE(desktop.TimerRunning(handle(), b.timer));
    EXPECT_EQ(state().cursor, Cursor::Arrow);
    desktop.PressLeft();
    desktop.ReleaseLeft();
    EXPECT_EQ(shell.engine->CurrentChannel(), channel);
    EXPECT_EQ(shell.engine->IsPlaying(), playing);
    desktop.MovePointer(Screen(b.inside));
    EXPECT_TRUE(desktop.TimerRunning(handle(), b.timer));
    EXPECT_EQ(state().cursor, Cursor::Hand);
  }
}

TEST_F(ControlFigures, ThePlayIconSitsAt219_210AndThePauseIconAt217_211) {
  Start();
  EXPECT_TRUE(ShowsButton({208, 203, 27, 27}, "M_PLAYPAUSE_BLOOM.BMP", 0, "M_PAUSE.BMP", {217, 211}));
  Pause();
  EXPECT_TRUE(ShowsButton({208, 203, 27, 27}, "M_PLAYPAUSE_BLOOM.BMP", 0, "M_PLAY.BMP", {219, 210}));
}

// ---- seek bar ----

// The bar's bloom adds 15 per level, the slider's 16, one level per 40 ms up
// to 7. (While both hover timers run, each tick of either is a step.)
TEST_F(ControlFigures, TheBarBloomsFifteenAndTheSliderSixteenPerLevel) {
  Start();
  Pause();                                  // the slider stands at position 0: x 117 to 123
  desktop.MovePointer(Screen({120, 161}));  // onto the slider from outside the bar
  for (int level = 1; level <= 8; ++level) {
    desktop.AdvanceBy(40ms);
    const auto alpha = static_cast<std::uint8_t>(16 * std::min(level, 7));
    EXPECT_EQ(shown().at(120, 161), Layered("M_SCROLLSLIDER.BMP", "M_SCROLLSLIDERBLOOM.BMP", alpha, 3, 2))
        << "slider level " << level;
  }
  desktop.MovePointer({5, 5});
  desktop.AdvanceBy(400ms);
  desktop.MovePointer(Screen({180, 161}));  // onto the bar, off the slider
  for (int level = 1; level <= 8; ++level) {
    desktop.AdvanceBy(40ms);
    const auto alpha = static_cast<std::uint8_t>(15 * std::min(level, 7));
    EXPECT_EQ(shown().at(190, 161), Layered("M_SCROLLBAR.BMP", "M_SCROLLBARBLOOM.BMP", alpha, 190 - 117, 2))
        << "bar level " << level;
  }
}

// A press beside the slider seeks so that the slider's middle (3 of its 7
// pixels in) comes under the pointer: x − 3 − 117 of 75 positions.
TEST_F(ControlFigures, ASeekClickAimsTheSlidersMiddleAtThePointer) {
  const struct {
    int x;
    double positionMs;  // of the 10 s first track
  } clicks[] = {{150, 30 * 10'000.0 / 75}, {160, 40 * 10'000.0 / 75}, {170, 50 * 10'000.0 / 75}};
  Start();
  Pause();
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.x);
    Click({c.x, 161});
    EXPECT_NEAR(shell.engine->GetPositionMs(), c.positionMs, 1.0);
    Click({125, 161});  // back near the start, off the slider
  }
}

// The slider arriving under a pointer that rests on the bar lights up: the
// slider's own hover timer starts when it moves onto the pointer.
TEST_F(ControlFigures, TheSliderArrivingUnderARestingPointerStartsItsOwnBloom) {
  Start();
  desktop.MovePointer(Screen({130, 161}));  // on the bar, ahead of the slider
  ASSERT_FALSE(desktop.TimerRunning(handle(), timer::kSliderHover));
  desktop.AdvanceBy(1500ms);  // 11 of 75 positions into the 10 s track
  EXPECT_EQ(controls().seekBar.sliderPos(), 11u);
  EXPECT_TRUE(desktop.TimerRunning(handle(), timer::kSliderHover));
  EXPECT_GT(controls().seekBar.sliderLevel(), 0u);
}

// During a slider drag the blooms hold their levels, wherever the pointer
// goes; they move again after the release.
TEST_F(ControlFigures, TheSeekBarsBloomsHoldDuringADrag) {
  Start();
  Pause();
  desktop.MovePointer(Screen({120, 161}));
  desktop.AdvanceBy(200ms);
  const std::uint32_t level = controls().seekBar.sliderLevel();
  ASSERT_EQ(level, 5u);
  desktop.PressLeft();
  desktop.MovePointer(Screen({140, 161}));
  desktop.MovePointer(Screen({150, 200}));  // far off the bar
  ASSERT_TRUE(controls().seekBar.dragging());
  desktop.AdvanceBy(400ms);
  EXPECT_EQ(controls().seekBar.sliderLevel(), level);
  EXPECT_TRUE(desktop.TimerRunning(handle(), timer::kSliderHover));
  desktop.ReleaseLeft();
  desktop.AdvanceBy(400ms);
  EXPECT_EQ(controls().seekBar.sliderLevel(), 0u);
}

// ---- volume knob ----

struct KnobEnding {
  const char* name;
  std::function<void(platform::VirtualDesktop&)> end;
};

void PrintTo(const KnobEnding& e, std::ostream* os) {
  *os << e.name;
}

class KnobDragEnding : public ControlFigures, public ::testing::WithParamInterface<KnobEnding> {};

// A knob drag keeps the hand cursor wherever the pointer goes; its release,
// or the capture taken away, ends it where it stands: later moves change
// nothing, and the hand goes at the next hit test off the controls.
TEST_P(KnobDragEnding, EndsTheDragWhereItStandsAndTheHandGoesAfterIt) {
  Start();
  const ui::Point knob{80, 155};
  const ui::Point overTheTitle{100, 95};  // opaque, and no control's
  desktop.MovePointer(Screen(knob));
  desktop.PressLeft();
  desktop.MovePointer(Screen({knob.x, knob.y + 10}));  // past the threshold: the drag begins
  desktop.MovePointer(Screen({knob.x - 50, knob.y}));  // 50 left: 0.8
  ASSERT_TRUE(controls().volumeKnob.dragging());
  EXPECT_FLOAT_EQ(controls().volumeKnob.volume(), 0.8f);
  desktop.MovePointer(Screen(overTheTitle));  // 20 right and 60 up: pinned at 1
  EXPECT_FLOAT_EQ(controls().volumeKnob.volume(), 1.0f);
  EXPECT_EQ(state().cursor, Cursor::Hand) << "held through the drag";

  GetParam().end(desktop);
  EXPECT_FALSE(controls().volumeKnob.dragging());
  EXPECT_EQ(desktop.capture(), WindowHandle{});
  desktop.MovePointer(Screen({knob.x - 50, knob.y}));  // a drag would give 0.8 again
  EXPECT_FLOAT_EQ(controls().volumeKnob.volume(), 1.0f);
  EXPECT_FLOAT_EQ(shell.engine->Volume(), 1.0f);
  desktop.MovePointer(Screen(overTheTitle));
  EXPECT_EQ(state().cursor, Cursor::Arrow);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, KnobDragEnding,
    ::testing::Values(KnobEnding{"Release", [](platform::VirtualDesktop& d) { d.ReleaseLeft(); }},
                      KnobEnding{"CaptureTakenAway",
                                 [](platform::VirtualDesktop& d) { d.TakeCaptureAway(); }}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- track labels ----

// Each text lies inside its label's box (inclusive edges): the title in
// 96, 87 to 220, 99; the author in 109, 170 to 205, 182; the remake author
// in 118, 72 to 198, 84. Overlong texts, cut with an ellipsis, come within
// a few pixels of both edges, and their descenders reach the last row.
TEST_F(ControlFigures, EachLabelsTextLiesInItsBox) {
  Start(
      "#EXTM3U\n#EXTINF:10,1,An Overlong Title Of A Remake That Never Ends,An Overlong Composer Name,"
      "An Overlong Remaker Name\none.ogg\n");
  desktop.AdvanceBy(3s);  // the pulse has ended at full strength
  const struct {
    const char* label;
    ui::Rect box;     // inclusive edges as the player gives them
    ui::Rect search;  // around it, clear of other controls
  } labels[] = {
      {"title", ui::Rect::FromEdges(96, 87, 221, 100), ui::Rect::FromEdges(90, 86, 228, 104)},
      {"author", ui::Rect::FromEdges(109, 170, 206, 183), ui::Rect::FromEdges(100, 168, 215, 187)},
      {"remake author", ui::Rect::FromEdges(118, 72, 199, 85), ui::Rect::FromEdges(110, 66, 206, 86)},
  };
  const gfx::Bitmap& skin = Image("M_PLAYER.BMP");
  for (const auto& l : labels) {
    SCOPED_TRACE(l.label);
    int left = 1 << 20, right = -1, bottom = -1;
    for (int y = l.search.y; y < l.search.bottom(); ++y) {
      for (int x = l.search.x; x < l.search.right(); ++x) {
        if (shown().at(x, y) != skin.at(x, y)) {
          EXPECT_TRUE(l.box.Contains({x, y})) << "drawn at " << x << "," << y;
          left = std::min(left, x);
          right = std::max(right, x);
          bottom = std::max(bottom, y);
        }
      }
    }
    EXPECT_LE(left, l.box.x + 6);
    EXPECT_GE(right, l.box.right() - 6);
    EXPECT_EQ(bottom, l.box.bottom() - 1) << "the descenders reach the box's last row";
  }
}

// ---- analyzer ----

// Column c reads the frame element of its frequency (30 Hz to 10 kHz):
// 0, 1, 2, 5, 9, 13, 23, 34, 57, 92, 139, 231.
TEST_F(ControlFigures, EachAnalyzerColumnReadsTheElementOfItsFrequency) {
  constexpr std::array<int, 12> kElements{0, 1, 2, 5, 9, 13, 23, 34, 57, 92, 139, 231};
  Start();
  for (int column = 0; column < 12; ++column) {
    SCOPED_TRACE(column);
    std::array<float, playback::kFftBins> library{};
    library[static_cast<std::size_t>(kElements[static_cast<std::size_t>(column)])] =
        1.0f / playback::PlayerEngine::kSpectrumGain;
    audio.SetFft(library);
    desktop.AdvanceBy(shell::kLightTickPeriod);
    for (int other = 0; other < 12; ++other) {
      EXPECT_EQ(controls().analyzer.cell(other, 8), other == column ? 255 : 0) << other;
    }
    audio.SetFft({});
    desktop.AdvanceBy(6 * shell::kLightTickPeriod);  // every cell dark again
  }
}

// Rows 1 to 4 light with the low cell, 5 to 7 with the medium one, row 8
// with the high one; a cell sits at x = 116 + 7c, y = 154 − 6r.
TEST_F(ControlFigures, TheAnalyzersBandsUseTheirCellsAtTheirPlaces) {
  Start();
  std::array<float, playback::kFftBins> library{};
  library[0] = 1.0f / playback::PlayerEngine::kSpectrumGain;  // column 0, all eight rows
  audio.SetFft(library);
  desktop.AdvanceBy(shell::kLightTickPeriod);
  const struct {
    int row;
    const char* cell;
  } rows[] = {{1, "M_ANALYZER_LOW.BMP"},
              {4, "M_ANALYZER_LOW.BMP"},
              {5, "M_ANALYZER_MEDIUM.BMP"},
              {7, "M_ANALYZER_MEDIUM.BMP"},
              {8, "M_ANALYZER_HIGH.BMP"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    // The cell's opaque core (column 1 to 4, row 1 to 3 of the image).
    const int x = 116 + 1;
    const int y = 154 - 6 * r.row + 1;
    EXPECT_EQ(shown().at(x, y), Image(r.cell).at(1, 1));
    EXPECT_EQ(shown().at(x + 3, y + 2), Image(r.cell).at(4, 3));
  }
}

// A switch of image set alone (a silent grid that does not change) repaints
// the analyzer with the new ground at its next frame.
TEST_F(ControlFigures, AnImageSetSwitchAloneRepaintsTheAnalyzer) {
  Start();
  desktop.AdvanceBy(2 * shell::kLightTickPeriod);  // silence: the colour ground
  EXPECT_EQ(shown().at(116 + 5, 106 + 5), Image("M_ANALYZER_SUB.BMP").at(5, 5));
  Click({242, 194});  // forward: two.xm, a module
  desktop.MovePointer({5, 5});
  desktop.AdvanceBy(shell::kLightTickPeriod);
  EXPECT_EQ(shown().at(116 + 5, 106 + 5), Image("M_ANALYZER_SUB_BW.BMP").at(5, 5));
}

}  // namespace
}  // namespace moxvale::player_window
