// The player window's views of playback where the engine, the window and
// the other ways in (tray, media controls, the audio library's thread)
// meet: the remake mode before the first show, the play/pause icon and the
// position timer against the engine, hover levels and a drag across a
// track change.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "player_window/player_fixture.h"

namespace moxvale::player_window {
namespace {

using namespace std::chrono_literals;
using namespace player_layout;
using platform::TrayEvent;
using platform::WindowHandle;
using test_support::FakeAudioLibrary;
using testing::PlayerWindowTest;

constexpr ui::Point kPlayPause{221, 216};

class PlaybackViewsTest : public PlayerWindowTest {
 protected:
  // Start-up with a splash that stays until the test ends it.
  void StartWithSplash() {
    shell.windows.createSplashWindow = [this](shell::Shell& s) {
      const WindowHandle splash =
          desktop.OpenWindow({"splash", {0, 0, 10, 10}},
                             [this](WindowHandle w, const auto& m) { return desktop.HandleByDefault(w, m); });
      s.windowSystem().Show(splash);
      return splash;
    };
    Start();
  }

  // Where a point of the player window will be on the screen once start-up
  // has centred it on the work area.
  static platform::Point WhereThePlayerWillShow(ui::Point p) {
    return {(1280 - kSkinWidth) / 2 + p.x, 30 + (994 - kSkinHeight) / 2 + p.y};
  }

  // A press, then the pointer leaves and the bloom falls back to rest.
  void ClickAndLeave(ui::Point p) {
    Click(p);
    desktop.MovePointer({5, 5});
    desktop.AdvanceBy(400ms);
  }

  // The icon, the position timer and the engine tell the same state.
  ::testing::AssertionResult Agree(bool playing) {
    if (shell.engine->IsPlaying() != playing) {
      return ::testing::AssertionFailure() << "the engine plays: " << shell.engine->IsPlaying();
    }
    if (controls().playPause.playing() != playing) {
      return ::testing::AssertionFailure() << "the icon says playing: " << controls().playPause.playing();
    }
    if (desktop.TimerRunning(handle(), timer::kPosition) != playing) {
      return ::testing::AssertionFailure() << "the position timer runs: " << !playing;
    }
    if (!ShowsBlended(playing ? "M_PAUSE.BMP" : "M_PLAY.BMP", playing ? kPauseIconAt : kPlayIconAt, 255)) {
      return ::testing::AssertionFailure() << "the icon on the screen";
    }
    return ::testing::AssertionSuccess();
  }
};

// ---- the remake mode before the first show ----

struct ShowWay {
  const char* name;
  std::function<void(platform::VirtualDesktop&)> show;
};

void PrintTo(const ShowWay& c, std::ostream* os) {
  *os << c.name;
}

class ShownDuringTheSplash : public PlaybackViewsTest, public ::testing::WithParamInterface<ShowWay> {};

TEST_P(ShownDuringTheSplash, ThePlayerShowsTheRemakeInColour) {
  StartWithSplash();
  ASSERT_FALSE(desktop.IsShown(handle()));
  GetParam().show(desktop);
  desktop.RunPending();
  ASSERT_TRUE(desktop.IsShown(handle()));
  EXPECT_TRUE(controls().productLogo.colour());
  EXPECT_TRUE(controls().analyzer.colour());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ShownDuringTheSplash,
    ::testing::Values(ShowWay{"TrayPress",
                              [](platform::VirtualDesktop& d) { d.ClickTray(TrayEvent::LeftPress); }},
                      ShowWay{"MediaRaise", [](platform::VirtualDesktop& d) { d.media().control->Raise(); }}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- the controls come at the first show ----

// Made hidden, the window has no picture, no controls and none of its
// images is decoded (but the logo the media controls show as their cover);
// the first show makes them, decoding the images they look up, and copies
// the skin into the picture.
TEST_F(PlaybackViewsTest, TheHiddenWindowHasNoControlsAndItsPicturesWaitForTheFirstShow) {
  StartWithSplash();
  desktop.AdvanceBy(3s);
  EXPECT_FALSE(window->controlsMade());
  for (const auto& [name, image] : shell.bitmaps.entries()) {
    // The media controls' cover is the product logo.
    EXPECT_TRUE(!IsPlayerImage(name) || name == "M_MOXVALE.BMP") << name << " decoded before the show";
  }
  EXPECT_TRUE(window->backBuffer().empty()) << "a picture before the show";

  desktop.ClickTray(TrayEvent::LeftPress);
  desktop.RunPending();
  ASSERT_TRUE(window->controlsMade());
  ASSERT_FALSE(window->backBuffer().empty());
  // The skin under the controls: nearly all its visible pixels as they are.
  const gfx::Bitmap& skin = Image("M_PLAYER.BMP");
  const gfx::Bitmap& picture = window->backBuffer();
  ASSERT_EQ(picture.pixels().size(), skin.pixels().size());
  std::size_t visible = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < skin.pixels().size(); ++i) {
    if (gfx::AlphaOf(skin.pixels()[i]) != 0) {
      ++visible;
      kept += picture.pixels()[i] == skin.pixels()[i] ? 1 : 0;
    }
  }
  EXPECT_GT(kept, visible * 9 / 10);
  EXPECT_EQ(window->frame(), (gfx::Rect{0, 0, kSkinWidth, kSkinHeight}));
  const auto skinEntry = shell.bitmaps.entries().find(kSkinImage);
  EXPECT_TRUE(skinEntry == shell.bitmaps.entries().end() || skinEntry->second.bitmap == nullptr)
      << "the store keeps a decoded skin";
  for (const char* name : {"M_PLAY.BMP", "M_VOLUMEBLOOM.BMP", "M_ANALYZER_LOW_BW.BMP", "M_TITLE.BMP"}) {
    const auto it = shell.bitmaps.entries().find(name);
    ASSERT_NE(it, shell.bitmaps.entries().end()) << name;
    EXPECT_NE(it->second.bitmap, nullptr) << name;
  }
}

// Shown after the intro, the window takes the pictures decoded ahead while
// the intro ended; they reach the store at the show.
TEST_F(PlaybackViewsTest, AShowAfterTheIntroTakesThePicturesDecodedAhead) {
  StartWithSplash();
  desktop.AdvanceBy(7s);
  EXPECT_FALSE(shell.bitmaps.entries().contains("M_PAUSE.BMP"));
  desktop.ClickTray(TrayEvent::LeftPress);
  desktop.RunPending();
  ASSERT_TRUE(desktop.IsShown(handle()));
  EXPECT_TRUE(Agree(true)) << "the pause icon drawn from the adopted picture";
}

// What changed before the first show, through the model as the tray, the
// media controls or a track's end change it, is what the new controls show.
struct BeforeTheShow {
  const char* name;
  std::function<void(shell::PlaybackModel&)> change;
  const char* title;
  bool playing;
  float volume;
  bool colour;
};

void PrintTo(const BeforeTheShow& c, std::ostream* os) {
  *os << c.name;
}

class ChangedBeforeTheFirstShow : public PlaybackViewsTest,
                                  public ::testing::WithParamInterface<BeforeTheShow> {
 protected:
  // The pixels of a box of the frame on the screen.
  std::vector<std::uint32_t> OnScreen(ui::Rect box) const {
    std::vector<std::uint32_t> pixels;
    for (int y = box.y * scale; y < box.bottom() * scale; ++y) {
      for (int x = box.x * scale; x < box.right() * scale; ++x) {
        pixels.push_back(state().frame.at(x, y));
      }
    }
    return pixels;
  }
};

TEST_P(ChangedBeforeTheFirstShow, TheFirstShowShowsTheModelsState) {
  const BeforeTheShow& c = GetParam();
  StartWithSplash();
  desktop.AdvanceBy(1s);
  c.change(shell.playback);
  desktop.AdvanceBy(2500ms);  // past the labels' pulse
  desktop.ClickTray(TrayEvent::LeftPress);
  desktop.RunPending();
  ASSERT_TRUE(desktop.IsShown(handle()));

  EXPECT_EQ(controls().labels.title(), c.title);
  EXPECT_EQ(controls().labels.pulseStep(), LabelPulse::kLastStep + 1);
  EXPECT_TRUE(Agree(c.playing));
  const SeekBar& bar = controls().seekBar;
  EXPECT_EQ(bar.sliderPos(),
            SeekBar::SliderPosition(shell.playback.PositionMs(), shell.playback.LengthMs(), bar.positions()))
      << "the position, drawn at the show";
  EXPECT_FLOAT_EQ(controls().volumeKnob.volume(), c.volume);
  EXPECT_EQ(controls().productLogo.colour(), c.colour);
  EXPECT_EQ(controls().analyzer.colour(), c.colour);
  const gfx::Bitmap& logo = Image(c.colour ? "M_MOXVALE.BMP" : "M_MOXVALE_BW.BMP");
  EXPECT_EQ(OnScreen(kProductLogoImage),
            std::vector<std::uint32_t>(logo.pixels().begin(), logo.pixels().end()));

  // The knob and the labels as they are drawn for the same state once shown.
  desktop.MovePointer({5, 5});
  const std::vector<std::uint32_t> knob = OnScreen(kKnob);
  const std::vector<std::uint32_t> title = OnScreen(kTitleLabel);
  shell.playback.SetVolume(c.volume / 2);
  shell.playback.SetVolume(c.volume);
  EXPECT_EQ(OnScreen(kKnob), knob) << "the knob for the model's volume";
  if (c.playing) {
    shell.playback.Previous();
    shell.playback.Next();
    desktop.AdvanceBy(2500ms);
    EXPECT_EQ(OnScreen(kTitleLabel), title) << "the labels at the end of their pulse";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedBeforeTheFirstShow,
    ::testing::Values(
        BeforeTheShow{"Nothing", [](shell::PlaybackModel&) {}, "One", true, 1.0f, true},
        BeforeTheShow{"TrackChanged", [](shell::PlaybackModel& m) { m.Next(); }, "Two", true, 1.0f, false},
        BeforeTheShow{"BackToARemake",
                      [](shell::PlaybackModel& m) {
                        m.Next();
                        m.Next();
                      },
                      "Three", true, 1.0f, true},
        BeforeTheShow{"Paused", [](shell::PlaybackModel& m) { m.Pause(); }, "One", false, 1.0f, true},
        BeforeTheShow{"VolumeChanged", [](shell::PlaybackModel& m) { m.SetVolume(0.3f); }, "One", true, 0.3f,
                      true}),
    [](const auto& test) { return std::string(test.param.name); });

// A show in the middle of the intro takes the timelines where they stand:
// the labels' pulse keeps the beat it started on, the analyzer's cells what
// the frames before made of them.
TEST_F(PlaybackViewsTest, AShowMidIntroTakesThePulseAndTheCellsWhereTheyStand) {
  StartWithSplash();
  desktop.AdvanceBy(3s);
  shell.playback.Next();
  desktop.AdvanceBy(520ms);  // ten frames of the pulse
  std::array<float, playback::kFftBins> frame{};
  frame[static_cast<std::size_t>(SpectrumGrid::kColumnBins[4])] = 1.0f;
  shell.playback.Spectrum(frame);
  shell.playback.Spectrum(std::array<float, playback::kFftBins>{});  // column 4 starts to fade

  desktop.ClickTray(TrayEvent::LeftPress);
  desktop.RunPending();
  ASSERT_TRUE(desktop.IsShown(handle()));
  EXPECT_EQ(controls().labels.pulseStep(), 10u);
  EXPECT_EQ(controls().analyzer.cell(4, 8), 255 - SpectrumGrid::kCellDecay);
  // Frames came after the track change chose the module's images: the show
  // draws the grid (its unlit ground where column 0 stands).
  const ui::Point ground{kAnalyzer.x + 1, kAnalyzer.y + 1};
  ASSERT_NE(Image("M_PLAYER.BMP").at(ground.x, ground.y), Image("M_ANALYZER_SUB_BW.BMP").at(1, 1));
  EXPECT_EQ(state().frame.at(ground.x, ground.y), Image("M_ANALYZER_SUB_BW.BMP").at(1, 1));
  desktop.AdvanceBy(2050ms - 520ms - 1ms);
  EXPECT_EQ(controls().labels.pulseStep(), LabelPulse::kLastStep) << "one frame to go, on the old beat";
  desktop.AdvanceBy(1ms);
  EXPECT_EQ(controls().labels.pulseStep(), LabelPulse::kLastStep + 1);
  EXPECT_FALSE(desktop.TimerRunning(handle(), timer::kLabelPulse));
}

// Hidden and shown again, the window keeps its controls: a bloom lit under
// the pointer is still lit.
TEST_F(PlaybackViewsTest, ShowingAgainKeepsTheControls) {
  Start();
  desktop.MovePointer(Screen({242, 194}));  // forward
  desktop.AdvanceBy(400ms);
  ASSERT_EQ(controls().forward.hoverLevel(), kBloomHoverLevels);
  desktop.Hide(handle());
  desktop.Show(handle());
  desktop.RunPending();
  EXPECT_EQ(controls().forward.hoverLevel(), kBloomHoverLevels);
}

// ---- the icon, the position timer and the engine ----

TEST_F(PlaybackViewsTest, APauseBeforeThePostedTrackChangeArrivesIsWhatTheWindowShows) {
  Start();
  desktop.AdvanceBy(10s);    // one.ogg ends
  audio.DeliverCallbacks();  // two.xm plays; its change is posted
  Click(kPlayPause);         // a pause before the change is handled
  desktop.RunPending();
  EXPECT_EQ(controls().labels.title(), "Two");
  desktop.MovePointer({5, 5});
  desktop.AdvanceBy(400ms);
  EXPECT_TRUE(Agree(false));
  ClickAndLeave(kPlayPause);  // the next press plays again
  EXPECT_TRUE(Agree(true));
}

TEST_F(PlaybackViewsTest, ATrackEndWhereNothingOpensShowsPlayAndStopsThePosition) {
  Start();
  for (const char* file : {"one.ogg", "three.ogg"}) {
    audio.AddFile(file, FakeAudioLibrary::FileKind::Stream, 10.0, false);
  }
  audio.AddFile("two.xm", FakeAudioLibrary::FileKind::Module, 20.0, false);
  desktop.AdvanceBy(10s);  // one.ogg ends, and no entry opens
  audio.DeliverCallbacks();
  desktop.RunPending();  // the engine's announcement, without waiting for a tick
  EXPECT_TRUE(Agree(false));
  ClickAndLeave(kPlayPause);  // a press tries again: still nothing opens
  EXPECT_TRUE(Agree(false));
}

// ---- presents ----

// The controls a track change redraws (logo, play/pause, slider) reach the
// screen in one present, whether the change comes from a press or from the
// end of a track.
TEST_F(PlaybackViewsTest, ATrackChangeCostsOnePresentWhereverItComesFrom) {
  Start();
  desktop.MovePointer(Screen({242, 194}));  // forward
  desktop.AdvanceBy(400ms);                 // its bloom at its full level: no more ticks draw
  int presents = state().presentCount;
  desktop.PressLeft();  // two.xm, a module: the logo turns black and white
  EXPECT_EQ(state().presentCount, presents + 1);
  const ui::Rect damage = state().presentedDamage.back();
  EXPECT_TRUE(damage.Contains(kProductLogoImage.topLeft()));
  EXPECT_TRUE(damage.Contains(kSeekBar.topLeft()));
  desktop.ReleaseLeft();
  desktop.MovePointer({5, 5});
  desktop.AdvanceBy(400ms);

  desktop.AdvanceBy(20s);  // two.xm ends; three.ogg, a remake, plays
  audio.DeliverCallbacks();
  presents = state().presentCount;
  desktop.RunPending();
  EXPECT_EQ(state().presentCount, presents + 1);
  EXPECT_TRUE(controls().productLogo.colour());
}

// ---- hover levels ----

// A control redrawn from outside (the media controls) while the pointer
// rests on it, with no pointer message since the window appeared: the level
// it rose to falls back once the pointer leaves.
struct OutsideStep {
  const char* name;
  ui::Point at;
  std::function<void(platform::MediaControl&)> step;
  std::function<const ui::HoverControl&(const PlayerWindow::Controls&)> control;
  platform::TimerId timer;
};

void PrintTo(const OutsideStep& c, std::ostream* os) {
  *os << c.name;
}

class SteppedFromOutside : public PlaybackViewsTest, public ::testing::WithParamInterface<OutsideStep> {};

TEST_P(SteppedFromOutside, UnderARestingPointerTheLevelFallsBackOnceItLeaves) {
  const OutsideStep& c = GetParam();
  desktop.MovePointer(WhereThePlayerWillShow(c.at));
  Start();
  c.step(*desktop.media().control);
  ASSERT_GT(c.control(controls()).hoverLevel(), 0u) << "lit under the pointer";
  desktop.MovePointer({5, 5});
  desktop.AdvanceBy(1s);
  EXPECT_EQ(c.control(controls()).hoverLevel(), 0u);
  EXPECT_FALSE(desktop.TimerRunning(handle(), c.timer));
}

INSTANTIATE_TEST_SUITE_P(
    Controls, SteppedFromOutside,
    ::testing::Values(
        OutsideStep{"VolumeKnob",
                    {80, 155},
                    [](platform::MediaControl& m) { m.SetVolume(0.5); },
                    [](const PlayerWindow::Controls& c) -> const ui::HoverControl& { return c.volumeKnob; },
                    timer::kVolumeHover},
        OutsideStep{"PlayPause", kPlayPause, [](platform::MediaControl& m) { m.Pause(); },
                    [](const PlayerWindow::Controls& c) -> const ui::HoverControl& { return c.playPause; },
                    timer::kPlayPauseHover}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- a drag across a track change ----

struct TrackChangeWay {
  const char* name;
  std::function<void(platform::VirtualDesktop&, FakeAudioLibrary&)> make;
};

void PrintTo(const TrackChangeWay& c, std::ostream* os) {
  *os << c.name;
}

class DragAcrossATrackChange : public PlaybackViewsTest,
                               public ::testing::WithParamInterface<TrackChangeWay> {};

TEST_P(DragAcrossATrackChange, EndsTheDragWithoutSeekingIntoTheNewTrack) {
  Start();
  desktop.MovePointer(Screen({120, 161}));  // the slider at the start
  desktop.PressLeft();
  desktop.MovePointer(Screen({160, 161}));
  desktop.MovePointer(Screen({170, 161}));
  ASSERT_TRUE(controls().seekBar.dragging());
  const std::size_t seeks = audio.Count("SetPosition");
  GetParam().make(desktop, audio);
  EXPECT_EQ(audio.PathOf(shell.engine->CurrentChannel()), "two.xm");
  EXPECT_FALSE(controls().seekBar.dragging());
  EXPECT_EQ(desktop.capture(), WindowHandle{});
  EXPECT_TRUE(desktop.TimerRunning(handle(), timer::kPosition));
  desktop.MovePointer(Screen({180, 161}));
  desktop.ReleaseLeft();
  EXPECT_EQ(audio.Count("SetPosition"), seeks);
  EXPECT_LT(shell.engine->GetPositionMs(), 1000.0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DragAcrossATrackChange,
    ::testing::Values(TrackChangeWay{"TrackEnd",
                                     [](platform::VirtualDesktop& d, FakeAudioLibrary& a) {
                                       d.AdvanceBy(10s);
                                       a.DeliverCallbacks();
                                       d.RunPending();
                                     }},
                      TrackChangeWay{"MediaNext", [](platform::VirtualDesktop& d,
                                                     FakeAudioLibrary&) { d.media().control->Next(); }}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace moxvale::player_window
