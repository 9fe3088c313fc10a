// The player window on the in-memory desktop and the fake audio library,
// from start-up on: what it shows (pixels where a pixel is the behaviour),
// how its controls answer the pointer tick by tick, track changes, and its
// closing fade.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player_window/player_fixture.h"
#include "player_window/web_addresses.h"
#include "shell/tray.h"
#include "support/scale_name.h"

namespace moxvale::player_window {
namespace {

using namespace std::chrono_literals;
using namespace player_layout;
using platform::MessageId;
using platform::WindowHandle;
using test_support::FakeAudioLibrary;
using ::testing::ElementsAre;
using testing::PlayerWindowAtScale;
using testing::PlayerWindowTest;

// At scale 2 the window is 642 x 626 device pixels, centred as they are.
TEST_P(PlayerWindowAtScale, StartsHiddenCentredAndShowsTheWholeSkinWithItsControlsAtRest) {
  Start();
  const int width = 321 * scale;
  const int height = 313 * scale;
  // Centring uses integer division; at scale 1 the window lands at x = (1280 - 321) / 2 = 479 and
  // y = 30 + (994 - 313) / 2 = 370 on the fixture's work area.
  EXPECT_EQ(desktop.Bounds(handle()),
            (platform::Rect{(1280 - width) / 2, 30 + (994 - height) / 2, width, height}));
  // The frame stays in logical pixels at every scale, while the desktop's bounds, damage and frame
  // width are in device pixels.
  EXPECT_EQ(window->frame(), (ui::Rect{0, 0, 321, 313}));
  EXPECT_EQ(state().title, "Quonley :: Moxvale #2");
  ASSERT_TRUE(desktop.IsShown(handle()));
  EXPECT_EQ(state().presentedDamage.back(), (platform::Rect{0, 0, width, height}));
  EXPECT_EQ(state().frame.width(), width);
  EXPECT_EQ(state().alpha, 255);
  // An alpha of 0 at the corner shows the skin's transparency reaching the screen rather than an
  // opaque fill.
  EXPECT_EQ(gfx::AlphaOf(state().frame.at(0, 0)), 0u) << "transparent corner";
  // At rest the about button and the publisher logo are blended at 127; the pause icon is fully
  // opaque because the first entry is already playing.
  EXPECT_TRUE(ShowsBlended("M_ABOUT.BMP", kAboutButton.topLeft(), 127));
  EXPECT_TRUE(ShowsBlended("M_QUONLEY.BMP", kPublisherLogo.topLeft(), 127));
  EXPECT_TRUE(ShowsBlended("M_PAUSE.BMP", kPauseIconAt, 255));
  EXPECT_TRUE(controls().playPause.playing());
  // The first track is a remake: the colour logo, and the labels pulse.
  EXPECT_TRUE(controls().productLogo.colour());
  EXPECT_EQ(controls().labels.title(), "One");
  EXPECT_TRUE(desktop.TimerRunning(handle(), timer::kLabelPulse));
  EXPECT_TRUE(desktop.TimerRunning(handle(), timer::kPosition));
  EXPECT_EQ(controls().analyzer.colour(), true);
}

TEST_F(PlayerWindowTest, AtTheSharedColumnTheAboutButtonWinsTheHoverAndThePress) {
  Start();
  // x = 228 belongs to both hit rectangles; the minimize glyph is opaque there.
  desktop.MovePointer(Screen({228, 278}));
  // Only the about button's hover timer starts, so the about button took the shared column before
  // the minimize button could.
  EXPECT_TRUE(desktop.TimerRunning(handle(), timer::kAboutHover));
  EXPECT_FALSE(desktop.TimerRunning(handle(), timer::kMinimizeHover));
  EXPECT_EQ(state().cursor, platform::Cursor::Hand);
  desktop.PressLeft();
  desktop.ReleaseLeft();
  // aboutRequests records the centred flag: the about button asks for an uncentred window, unlike
  // the close press further down, which asks for a centred one.
  EXPECT_THAT(aboutRequests, ElementsAre(false));
  EXPECT_TRUE(desktop.IsShown(handle())) << "not minimized";
}

// The same ticks and levels at every scale; the damage goes out in device
// pixels.
TEST_P(PlayerWindowAtScale, AWindowButtonBrightensToOpaqueInEightTicksAndFallsBackToRest) {
  Start();
  desktop.MovePointer(Screen({242, 276}));  // the close button
  // Each 50 ms tick raises the level by one, and the blend alpha is 127 + 16 * level, so level 1
  // draws at 143 and level 8 at 255.
  for (std::uint32_t level = 1; level <= 8; ++level) {
    desktop.AdvanceBy(50ms);
    ASSERT_EQ(controls().close.hoverLevel(), level);
    // The close button's box; its ticks may share a present with the
    // other timers of their instant.
    EXPECT_THAT(state().presentedBoxes.back(), ::testing::Contains(Device({240, 274, 9, 9})));
    EXPECT_TRUE(
        ShowsBlended("M_CLOSE.BMP", kCloseButton.topLeft(), static_cast<std::uint8_t>(127 + 16 * level)));
  }
  // Two more ticks leave the level at 8, its top.
  desktop.AdvanceBy(100ms);
  EXPECT_EQ(controls().close.hoverLevel(), 8u);
  desktop.MovePointer({5, 5});  // off the window: no message tells it
  // Within 400 ms, with no pointer message reaching the window, the level falls all the way to
  // rest and its timer stops.
  desktop.AdvanceBy(400ms);
  EXPECT_EQ(controls().close.hoverLevel(), 0u);
  EXPECT_FALSE(desktop.TimerRunning(handle(), timer::kCloseHover));
  EXPECT_TRUE(ShowsBlended("M_CLOSE.BMP", kCloseButton.topLeft(), 127));
}

TEST_F(PlayerWindowTest, ThePressOnCloseOpensTheAboutWindowCentredAndFadesOutWhileTheMusicGoesOn) {
  Start();
  Click({243, 277});
  EXPECT_THAT(aboutRequests, ElementsAre(true));
  EXPECT_EQ(desktop.foreground(), shell.aboutWindow);
  // Presents are counted from the press, so any redraw besides the fade would push the count past
  // 15.
  const int presents = state().presentCount;
  desktop.AdvanceBy(375ms);
  ASSERT_TRUE(desktop.Exists(handle()));
  EXPECT_EQ(state().presentCount - presents, 15) << "only the fade presents";
  EXPECT_EQ(state().presentedAlphas.back(), 15);
  desktop.AdvanceBy(25ms);
  // At 400 ms the window is gone, yet the music plays on and there is no exit code, because the
  // about window is still open.
  EXPECT_FALSE(desktop.Exists(shell.playerWindow));
  EXPECT_TRUE(shell.engine->IsPlaying());
  EXPECT_FALSE(desktop.exitCode().has_value());
  // Messages for the window that is gone are lost.
  EXPECT_EQ(desktop.Send(shell.playerWindow, platform::Message(shell::message::kTrackChanged)), 0);
}

TEST_F(PlayerWindowTest, ClosingWithNoAboutWindowLeftEndsTheProgramAfterTheFade) {
  // With no about window to show, the fade's end leaves no window, and the program exits with code
  // 0.
  shell.windows.showAboutWindow = nullptr;
  Start();
  desktop.Send(handle(), platform::Message(MessageId::Close));
  desktop.AdvanceBy(400ms);
  EXPECT_EQ(desktop.exitCode(), 0);
}

TEST_F(PlayerWindowTest, ASecondCloseDuringTheFadeDestroysTheWindowAtOnce) {
  Start();
  desktop.Send(handle(), platform::Message(MessageId::Close));
  desktop.AdvanceBy(100ms);
  const WindowHandle gone = handle();
  // A second Close during the fade destroys the window at once; no thread timer is left behind to
  // fire into it.
  desktop.Send(gone, platform::Message(MessageId::Close));
  EXPECT_FALSE(desktop.Exists(gone));
  EXPECT_EQ(desktop.threadTimerCount(), 0u);
  desktop.AdvanceBy(500ms);  // the light timer's spectrum and a track end find no window
  EXPECT_TRUE(shell.engine->IsPlaying());
}

TEST_F(PlayerWindowTest, ATrackEndChangesLogoLabelsAndTimersAndNoEntryLeavesTheModeAlone) {
  Start();
  // one.ogg is ten seconds long, so 10 s ends it; DeliverCallbacks hands over the audio library's
  // end callback, and RunPending handles the track change it posts.
  desktop.AdvanceBy(10s);  // one.ogg ends; two.xm, a module, plays
  audio.DeliverCallbacks();
  desktop.RunPending();
  // The module's entry has no remaker, so the tooltip names only the composer.
  EXPECT_EQ(desktop.tray().tooltip, "Moxvale #2 - \"Two\" by Composer");
  EXPECT_FALSE(controls().productLogo.colour());
  EXPECT_EQ(controls().analyzer.colour(), false);
  EXPECT_EQ(controls().labels.title(), "Two");
  EXPECT_EQ(controls().labels.remakeAuthor(), std::nullopt);
  // The new title's pulse starts again from step 0.
  EXPECT_EQ(controls().labels.pulseStep(), 0u);
  // The logo's switch is presented at once, black and white where the mask
  // lets the logo through.
  EXPECT_EQ(state().frame.at(kProductLogoImage.x + 40, kProductLogoImage.y + 12),
            Image("M_MOXVALE_BW.BMP").at(40, 12));

  // An empty playlist followed by TrackChanged gives no current entry: the mode stays as the
  // module left it, the title is empty, and the tooltip falls back to the window title.
  shell.engine->AdoptPlaylist(playback::Playlist());
  shell.playback.TrackChanged();
  EXPECT_FALSE(shell.playback.remakeMode());
  EXPECT_EQ(controls().labels.title(), std::nullopt);
  EXPECT_EQ(desktop.tray().tooltip, "Quonley :: Moxvale #2");
}

// Presses at the controls' logical positions times the scale reach them.
TEST_P(PlayerWindowAtScale, ForwardAndBackwardWrapAroundTheRing) {
  Start();
  // Backward on the first entry wraps to the last entry, three.ogg.
  Click({253, 179});  // backward on the first entry
  EXPECT_EQ(audio.PathOf(shell.engine->CurrentChannel()), "three.ogg");
  EXPECT_EQ(controls().labels.title(), "Three");
  Click({242, 194});  // forward on the last
  EXPECT_EQ(audio.PathOf(shell.engine->CurrentChannel()), "one.ogg");
  // For a remake, the tooltip puts the remaker before the composer.
  EXPECT_EQ(desktop.tray().tooltip, "Moxvale #2 - \"One\" by Remaker / Composer");
}

TEST_F(PlayerWindowTest, ForwardPassesOverWhatDoesNotOpenAndShowsPlayWhenNothingDoes) {
  // two.xm is registered again with a false last argument, so it fails to open and forward passes
  // over it.
  audio.AddFile("two.xm", FakeAudioLibrary::FileKind::Module, 20.0, false);
  Start();
  Click({242, 194});
  EXPECT_EQ(audio.PathOf(shell.engine->CurrentChannel()), "three.ogg");
  EXPECT_TRUE(controls().playPause.playing());

  // With every entry now failing to open, forward finds nothing: the engine stops, the icon turns
  // to play and the position timer stops.
  audio.AddFile("one.ogg", FakeAudioLibrary::FileKind::Stream, 10.0, false);
  audio.AddFile("three.ogg", FakeAudioLibrary::FileKind::Stream, 30.0, false);
  Click({242, 194});
  EXPECT_FALSE(shell.engine->IsPlaying());
  EXPECT_FALSE(controls().playPause.playing());
  EXPECT_FALSE(desktop.TimerRunning(handle(), timer::kPosition));
  EXPECT_TRUE(ShowsBlended("M_PLAY.BMP", kPlayIconAt, 255));
}

TEST_F(PlayerWindowTest, PlayPausePausesWithThePositionTimerAndResumesWhereItStopped) {
  Start();
  desktop.AdvanceBy(2s);
  Click({221, 216});
  EXPECT_FALSE(shell.engine->IsPlaying());
  EXPECT_FALSE(controls().playPause.playing());
  EXPECT_FALSE(desktop.TimerRunning(handle(), timer::kPosition));
  // The position is taken at the pause; the 3 s that follow must not move it, so the resume
  // continues from the same millisecond.
  const double pausedAt = shell.engine->GetPositionMs();
  desktop.AdvanceBy(3s);
  Click({221, 216});
  EXPECT_TRUE(shell.engine->IsPlaying());
  EXPECT_DOUBLE_EQ(shell.engine->GetPositionMs(), pausedAt);
  EXPECT_TRUE(desktop.TimerRunning(handle(), timer::kPosition));
}

TEST_F(PlayerWindowTest, EachLogoPressOpensItsAddressOnceAndOnlyInsideItsHitRectangle) {
  Start();
  // The addresses are opened in press order: the publisher logo first, then the product logo.
  Click({120, 275});
  Click({100, 250});
  EXPECT_THAT(desktop.openedAddresses(), ElementsAre(kPublisherWebAddress, kProductWebAddress));
  Click({100, 271});  // the product logo's images reach below its hit rectangle
  EXPECT_EQ(desktop.openedAddresses().size(), 2u);
}

TEST_F(PlayerWindowTest, TheProductLogoGlowStopsAtHalfStrength) {
  Start();
  desktop.MovePointer(Screen({100, 250}));
  // 600 ms brings the logo's level to 8, where the glow is blended at 128, about half strength,
  // not at full opacity.
  desktop.AdvanceBy(600ms);
  ASSERT_EQ(controls().productLogo.hoverLevel(), 8u);
  gfx::Bitmap expected = Image("M_PLAYER.BMP");
  gfx::CopyImage(expected, kProductLogoImage.topLeft(), Image("M_MOXVALE.BMP"));
  gfx::BlendImage(expected, kProductLogoImage.topLeft(), Image("M_MOXVALEGLOW.BMP"), 128);
  for (const ui::Point p : {ui::Point{100, 250}, ui::Point{70, 255}, ui::Point{200, 260}}) {
    EXPECT_EQ(state().frame.at(p.x, p.y), expected.at(p.x, p.y)) << p.x << "," << p.y;
  }
}

TEST_F(PlayerWindowTest, MinimizeHidesBothWindowsAndTheTrayBringsThemBackThePlayerInFront) {
  Start();
  // After these two presses both the about window and the player are hidden; one tray press shows
  // both again, with the player in the foreground.
  Click({221, 276});
  Click({232, 279});
  EXPECT_FALSE(desktop.IsShown(handle()));
  EXPECT_FALSE(desktop.IsShown(shell.aboutWindow));
  desktop.ClickTray(platform::TrayEvent::LeftPress);
  desktop.RunPending();
  EXPECT_TRUE(desktop.IsShown(handle()));
  EXPECT_TRUE(desktop.IsShown(shell.aboutWindow));
  EXPECT_EQ(desktop.foreground(), handle());
  EXPECT_EQ(state().presentedDamage.back(), window->frame()) << "showing presents the whole frame";
}

TEST_F(PlayerWindowTest, TheTrayMenuOpensWithThePlayerWindowAndItsCloseFadesItOut) {
  Start();
  // The right press posts a request to show the menu, and RunPending shows it; choosing close
  // fades the player and asks for a centred about window, as the close button does.
  desktop.ClickTray(platform::TrayEvent::RightPress);
  desktop.RunPending();
  ASSERT_TRUE(desktop.menu().has_value());
  ASSERT_TRUE(desktop.ChooseMenuItem(shell::tray_command::kClose));
  desktop.RunPending();
  EXPECT_TRUE(window->closing());
  EXPECT_THAT(aboutRequests, ElementsAre(true));
  desktop.AdvanceBy(400ms);
  EXPECT_FALSE(desktop.Exists(shell.playerWindow));
  // Once the player is gone, a right press shows no menu, so menusShown stays at 1.
  desktop.ClickTray(platform::TrayEvent::RightPress);
  desktop.RunPending();
  EXPECT_EQ(desktop.menusShown(), 1);
}

// ---- media controls ----

TEST_F(PlayerWindowTest, TheWindowsOwnControlsAnnounceEveryChangeToTheMediaControls) {
  Start();
  const platform::VirtualMediaControls& media = desktop.media();
  // Each of the window's own presses must raise the change count by exactly one.
  int changes = media.changes;
  Click({221, 216});  // play/pause
  EXPECT_EQ(media.changes, ++changes);
  Click({242, 194});  // forward
  EXPECT_EQ(media.changes, ++changes);
  Click({257, 180});  // backward
  EXPECT_EQ(media.changes, ++changes);

  // The knob is dragged 10 pixels down and then 125 pixels left of where the press began; the
  // release leaves the volume at 0.5, announced through at least one change.
  const ui::Point knob{80, 155};
  desktop.MovePointer(Screen(knob));
  desktop.PressLeft();
  desktop.MovePointer(Screen({knob.x, knob.y + 10}));
  desktop.MovePointer(Screen({knob.x - 125, knob.y}));
  desktop.ReleaseLeft();
  EXPECT_GT(media.changes, changes);
  EXPECT_FLOAT_EQ(static_cast<float>(media.control->Volume()), 0.5f);

  ASSERT_TRUE(media.seeks.empty());
  // The slider stands at the start, so a press at the bar's right end lands off the slider; it
  // seeks to a later position, and that position is the only seek the media controls record.
  Click({kSeekBar.right() - 1, 161});  // off the slider, which stands at the start
  EXPECT_GT(media.control->Position(), 0s);
  EXPECT_THAT(media.seeks, ElementsAre(media.control->Position()));
}

TEST_F(PlayerWindowTest, ClosingAnnouncesThatThePlayerCanNoLongerBeRaised) {
  Start();
  platform::MediaControl& control = *desktop.media().control;
  // The player can be raised while it exists; the end of the fade announces one change, after
  // which it can no longer be raised.
  ASSERT_TRUE(control.CanRaise());
  const int changes = desktop.media().changes;
  desktop.Send(handle(), platform::Message(MessageId::Close));
  desktop.AdvanceBy(400ms);
  EXPECT_EQ(desktop.media().changes, changes + 1);
  EXPECT_FALSE(control.CanRaise());
}

// The scale-parameterised tests run at scales 1 and 2, named by ScaleName.
INSTANTIATE_TEST_SUITE_P(Scales, PlayerWindowAtScale, ::testing::Values(1, 2), test_support::ScaleName);

}  // namespace
}  // namespace moxvale::player_window
