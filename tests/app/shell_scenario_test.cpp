// The application shell on the in-memory desktop and the fake audio
// library: start-up, the tray, track changes, the light timer, the
// shutdown and the termination signals, as a user would see them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <string>
#include <vector>

#include "app/message_window.h"
#include "app/shutdown_deadline.h"
#include "app/startup.h"
#include "app/termination_signals.h"
#include "platform/virtual/virtual_desktop.h"
#include "shell/tray.h"
#include "support/fake_audio_library.h"

namespace moxvale::app {

using namespace shell;
namespace {

using namespace std::chrono_literals;
using platform::MessageId;
using platform::Milliseconds;
using platform::TrayEvent;
using platform::WindowHandle;
using test_support::FakeAudioLibrary;
using ::testing::ElementsAre;

// The first entry carries a remaker field, so it plays in remake mode; the second names only a
// composer. The expected tooltips, "One" by Remaker / Composer and "Two" by Composer, follow from
// these fields.
constexpr std::string_view kPlaylist =
    "#EXTM3U\n"
    "#EXTINF:10,1,One,Composer,Remaker\n"
    "one.ogg\n"
    "#EXTINF:20,2,Two,Composer\n"
    "two.xm\n";

// A window of a later issue (player, splash, about) stood in for by a plain
// window that records its messages.
struct StandInWindow {
  // Reset by Open each time the window is opened.
  WindowHandle handle;
  std::vector<MessageId> messages;
  // One entry per show: 1 if the playback model was in remake mode at that moment, so tests can
  // check the mode was set before the window appeared.
  std::vector<std::int32_t> remakeModeWhenShown;
  // Copies of each spectrum frame, so assertions can read bin values after the callback has
  // returned.
  std::vector<std::vector<float>> spectra;  // the frames the playback model handed on
  int trackChanges = 0;                     // heard from the playback model
  PlaybackModel::Subscription following;
};

class ShellScenario : public ::testing::Test {
 protected:
  ShellScenario() {
    // Both playlist files exist in the fake library, one of each kind, 10 and 20 seconds long.
    audio.AddFile("one.ogg", FakeAudioLibrary::FileKind::Stream, 10.0);
    audio.AddFile("two.xm", FakeAudioLibrary::FileKind::Module, 20.0);
    // One virtual time for the desktop and the sound.
    desktop.SetClockListener([this](Milliseconds elapsed) { audio.AdvanceMs(elapsed.count()); });
    shell.windows.createPlayerWindow = [this](Shell& s) {
      player.following = s.playback.Subscribe({.trackChanged = [this] { ++player.trackChanges; },
                                               .spectrum =
                                                   [this](playback::SpectrumFrame frame) {
                                                     player.spectra.emplace_back(frame.begin(), frame.end());
                                                     return false;
                                                   }});
      return Open(player, "player");
    };
    // Unlike the player factory, the splash factory shows its own window, which is why the player
    // stays hidden until the splash ends.
    shell.windows.createSplashWindow = [this](Shell& s) {
      const WindowHandle window = Open(splash, "splash");
      s.windowSystem().Show(window);
      return window;
    };
    // Records whether each request asked for a centred window. It reuses the about window while it
    // exists, so repeated requests never open a second one.
    shell.windows.showAboutWindow = [this](Shell& s, bool centred) {
      aboutRequests.push_back(centred);
      if (!s.windowSystem().Exists(s.aboutWindow)) {
        s.aboutWindow = Open(about, "about");
      }
      s.windowSystem().Show(s.aboutWindow);
      s.windowSystem().BringToFront(s.aboutWindow);
    };
  }

  // Logs every message id, and samples remake mode on a ShowChanged with param 1 (being shown).
  // Every message then falls through to default handling, so a Close destroys the window.
  WindowHandle Open(StandInWindow& window, const std::string& title) {
    window.handle = desktop.OpenWindow(
        {title, {0, 0, 10, 10}}, [this, &window](WindowHandle w, const platform::Message& m) {
          window.messages.push_back(m.id);
          if (m.id == MessageId::ShowChanged && m.param == 1) {
            window.remakeModeWhenShown.push_back(shell.playback.remakeMode() ? 1 : 0);
          }
          return desktop.HandleByDefault(w, m);
        });
    return window.handle;
  }

  // The data directory points at a path that does not exist under the temp dir. The playlist text
  // is passed as a byte view of the given string_view.
  StartupOptions Options(std::vector<std::string> arguments = {"/usr/bin/moxvale2"},
                         std::string_view playlist = kPlaylist) {
    return {std::move(arguments), ::testing::TempDir() + "/no-such-directory",
            std::as_bytes(std::span(playlist))};
  }

  // Start-up as far as the loop, then the splash's end: the player window
  // shows the current track.
  void StartAndEndSplash(std::vector<std::string> arguments = {"/usr/bin/moxvale2"}) {
    // Destroying the splash and then calling UpdateTrayTooltip with ShowPlayer::Yes stands for the
    // splash's end. It shows the player window and turns the plain title into the track's tooltip.
    ASSERT_EQ(Startup(shell, audio, Options(std::move(arguments))), std::nullopt);
    desktop.Destroy(shell.splashWindow);
    UpdateTrayTooltip(shell, shell.engine->CurrentKind(), ShowPlayer::Yes);
  }

  // The playing track reaches its end on the library's callback thread.
  void EndTrackOnCallbackThread() {
    // The callback thread is started at most once per fixture, however many tracks are ended.
    if (!callbackThreadStarted) {
      audio.StartCallbackThread();
      callbackThreadStarted = true;
    }
    // The end is reported on the callback thread. WaitForCallbacks waits for delivery, and
    // RunPending then handles what was posted to the desktop, so the track change is complete on
    // return.
    audio.EndChannel(shell.engine->CurrentChannel());
    ASSERT_TRUE(audio.WaitForCallbacks());
    desktop.RunPending();
  }

  // Only the operation names of every library call, in call order, for checking the tail of the
  // shutdown.
  std::vector<std::string> Ops() const {
    std::vector<std::string> ops;
    for (const auto& call : audio.Calls())
      ops.push_back(call.op);
    return ops;
  }

  platform::VirtualDesktop desktop;
  FakeAudioLibrary audio;
  Shell shell{desktop};
  StandInWindow player;
  StandInWindow splash;
  StandInWindow about;
  std::vector<bool> aboutRequests;
  bool callbackThreadStarted = false;
};

// Wraps the factories to observe start-up's order: music already playing and the light timer
// running when the player window is made, and the player window existing before the splash is
// made.
TEST_F(ShellScenario, StartUpPlaysFirstThenMakesTheWindowsAndShowsThePlainTitle) {
  bool playingWhenPlayerMade = false;
  bool lightTimerWhenPlayerMade = false;
  bool playerExistedForSplash = false;
  auto makePlayer = shell.windows.createPlayerWindow;
  shell.windows.createPlayerWindow = [&](Shell& s) {
    playingWhenPlayerMade = s.engine->IsPlaying();
    lightTimerWhenPlayerMade = desktop.TimerRunning(s.messageWindow, timer::kLights);
    return makePlayer(s);
  };
  auto makeSplash = shell.windows.createSplashWindow;
  shell.windows.createSplashWindow = [&](Shell& s) {
    playerExistedForSplash = desktop.Exists(s.playerWindow);
    return makeSplash(s);
  };

  ASSERT_EQ(Startup(shell, audio, Options()), std::nullopt);

  EXPECT_EQ(desktop.singleInstanceName(), "Moxvale#2");
  EXPECT_TRUE(desktop.tray().shown);
  EXPECT_EQ(desktop.tray().owner, shell.messageWindow);
  EXPECT_EQ(desktop.tray().callback, message::kTrayNotify);
  EXPECT_EQ(desktop.tray().tooltip, "Quonley :: Moxvale #2");
  EXPECT_EQ(audio.PathOf(shell.engine->CurrentChannel()), "one.ogg");
  EXPECT_EQ(audio.VolumeOf(shell.engine->CurrentChannel()), 1.0f);
  EXPECT_EQ(desktop.lights().opened, 1);
  EXPECT_TRUE(playingWhenPlayerMade);
  EXPECT_TRUE(lightTimerWhenPlayerMade);
  EXPECT_TRUE(playerExistedForSplash);
  // The player stays hidden while the splash shows; only the splash's end reveals it.
  EXPECT_FALSE(desktop.IsShown(shell.playerWindow));
  EXPECT_TRUE(desktop.IsShown(shell.splashWindow));
  // The first track, a remake, sets the mode before any window can show:
  // the tooltip still shows the plain title until the splash ends.
  EXPECT_TRUE(shell.playback.remakeMode());
  // Start-up has decoded every embedded image into the store but the
  // splash's background, which nothing shows.
  EXPECT_EQ(shell.bitmaps.entries().size(), 45u);
  EXPECT_FALSE(shell.bitmaps.entries().contains("S_BACKGROUND.BMP"));
  const gfx::BitmapInfo& skin = shell.bitmaps.Lookup("M_PLAYER.BMP");
  ASSERT_NE(skin.bitmap, nullptr);
  EXPECT_EQ(skin.width, 321);
  EXPECT_EQ(skin.height, 313);
}

// The playlist's first entry is opened ahead as its kind; an empty
// playlist opens nothing ahead.
TEST_F(ShellScenario, TheFirstEntryIsOpenedAheadAsItsKind) {
  struct Case {
    std::string_view playlist;
    // value is the number the fake library records with OpenAhead: 0 for the stream, 1 for the
    // module.
    std::vector<std::pair<std::string, double>> ahead;  // path, 1 for a module
  };
  const Case cases[] = {
      {kPlaylist, {{"one.ogg", 0.0}}},
      {"two.xm\none.ogg\n", {{"two.xm", 1.0}}},
      {"notes.txt\n", {}},
  };
  for (const Case& c : cases) {
    // A fresh library per case keeps earlier calls out of the comparison; OpenFirstTrackAhead
    // needs no shell.
    FakeAudioLibrary library;
    OpenFirstTrackAhead(library, Options({"moxvale2"}, c.playlist));
    std::vector<std::pair<std::string, double>> ahead;
    for (const auto& call : library.Calls()) {
      ahead.emplace_back(call.path, call.value);
      EXPECT_EQ(call.op, "OpenAhead");
    }
    EXPECT_EQ(ahead, c.ahead) << c.playlist;
  }
}

TEST_F(ShellScenario, WithoutAPlayableFirstEntryStartUpGoesOnInSilence) {
  // Every open fails, so nothing plays. Start-up still returns no exit code and the splash still
  // appears.
  FakeAudioLibrary silent;  // knows no file
  ASSERT_EQ(Startup(shell, silent, Options()), std::nullopt);
  EXPECT_FALSE(shell.engine->IsPlaying());
  EXPECT_TRUE(desktop.Exists(shell.splashWindow));
  shell.engine.reset();  // before `silent` goes
}

// A missing first file is skipped as at a track's end, and once the splash
// ends the tooltip names what plays.
TEST_F(ShellScenario, StartUpPlaysTheFirstEntryThatOpensAndTheTooltipNamesIt) {
  constexpr std::string_view kFirstMissing =
      "#EXTM3U\n"
      "#EXTINF:10,1,Gone,Composer,Remaker\n"
      "gone.ogg\n"
      "#EXTINF:20,2,Two,Composer\n"
      "two.xm\n";
  // gone.ogg is unknown to the library, so start-up moves on to two.xm, as it would at a track's
  // end.
  ASSERT_EQ(Startup(shell, audio, Options({"moxvale2"}, kFirstMissing)), std::nullopt);
  EXPECT_EQ(audio.PathOf(shell.engine->CurrentChannel()), "two.xm");
  EXPECT_TRUE(shell.engine->IsPlaying());
  EXPECT_EQ(desktop.tray().tooltip, "Quonley :: Moxvale #2") << "the plain title until the splash ends";
  desktop.Destroy(shell.splashWindow);
  UpdateTrayTooltip(shell, shell.engine->CurrentKind(), ShowPlayer::Yes);
  EXPECT_EQ(desktop.tray().tooltip, "Moxvale #2 - \"Two\" by Composer");
  EXPECT_FALSE(shell.playback.remakeMode());
}

TEST_F(ShellScenario, ASecondInstanceEndsSilentlyAndWithoutADisplayTheErrorIsShown) {
  desktop.SetOtherInstanceRunning(true);
  // With another instance running, start-up returns 0 and shows no message.
  EXPECT_EQ(Startup(shell, audio, Options()), 0);
  EXPECT_TRUE(desktop.fatalMessages().empty());

  desktop.SetOtherInstanceRunning(false);
  desktop.SetHasDisplay(false);
  // Without a display, start-up returns 1 with exactly one fatal message, captioned with the plain
  // title.
  EXPECT_EQ(Startup(shell, audio, Options()), 1);
  ASSERT_EQ(desktop.fatalMessages().size(), 1u);
  EXPECT_EQ(desktop.fatalMessages()[0].caption, "Quonley :: Moxvale #2");

  // Neither got further.
  EXPECT_FALSE(desktop.tray().shown);
  // No Init call after either attempt, so both stopped before the audio library was set up.
  EXPECT_EQ(audio.Count("Init"), 0u);
}

TEST(LightsEnabled, OnlyTheExactSwitchInAnyPositionTurnsTheLightsOff) {
  struct Case {
    std::vector<std::string> arguments;
    bool enabled;
  };
  // Only the whole argument /noblink, exactly, counts. Case changes, a dash or a trailing space do
  // not, while the position in the list, including first, does not matter.
  const Case cases[] = {
      {{"moxvale2"}, true},
      {{"moxvale2", "/noblink"}, false},
      {{"moxvale2", "x", "/noblink", "y"}, false},
      {{"/noblink"}, false},  // the program's path counts too
      {{"moxvale2", "/NoBlink"}, true},
      {{"moxvale2", "-noblink"}, true},
      {{"moxvale2", "/noblink "}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LightsEnabled(c.arguments), c.enabled) << c.arguments.back();
  }
}

TEST_F(ShellScenario, WithNoBlinkTheLightsStayClosedButTheSpectrumArrivesEvery75Ms) {
  // Only bin 6 is non-zero. With /noblink the lights are never opened, yet 300 ms at one frame per
  // 75 ms gives 4 frames, each with bin 6 scaled by the engine's gain.
  std::array<float, playback::kFftBins> fft{};
  fft[6] = 0.5f;
  audio.SetFft(fft);
  StartAndEndSplash({"moxvale2", "/noblink"});
  desktop.AdvanceBy(300ms);
  EXPECT_EQ(desktop.lights().opened, 0);
  ASSERT_EQ(player.spectra.size(), 4u);
  EXPECT_FLOAT_EQ(player.spectra[0][6], 0.5f * playback::PlayerEngine::kSpectrumGain);
}

TEST_F(ShellScenario, TheLightsFollowTheSpectrumAndGoDarkWhilePaused) {
  std::array<float, playback::kFftBins> fft{};
  fft[6] = 0.07f / 4;  // exactly at the threshold after the engine's gain of 4
  // One step below 0.05 after the gain of 4, so the middle light stays off, while bin 6 at its
  // threshold and bin 115 at full light the other two.
  fft[46] = std::nextafter(0.05f, 0.0f) / 4;
  fft[115] = 1.0f;
  audio.SetFft(fft);
  StartAndEndSplash();
  desktop.AdvanceBy(75ms);
  EXPECT_EQ(desktop.lights().current, (platform::LightSet{true, false, true}));
  shell.engine->Pause();
  desktop.AdvanceBy(75ms);
  // Paused, the next tick sets all lights dark.
  EXPECT_EQ(desktop.lights().current, platform::LightSet{});
  // Two sets in all: the lit frame and the dark frame while paused.
  EXPECT_EQ(desktop.lights().setCount, 2);
}

TEST_F(ShellScenario, TheEndOfTheSplashShowsThePlayerWindowWithTheRemakeModeAlreadySet) {
  StartAndEndSplash();
  EXPECT_TRUE(desktop.IsShown(shell.playerWindow));
  // The player was shown exactly once, and remake mode was already on when it was.
  EXPECT_THAT(player.remakeModeWhenShown, ElementsAre(1));
  EXPECT_EQ(desktop.tray().tooltip, "Moxvale #2 - \"One\" by Remaker / Composer");
}

TEST_F(ShellScenario, OnlyEntryKindsSetTheRemakeModeOrShowThePlayerWindow) {
  ASSERT_EQ(Startup(shell, audio, Options()), std::nullopt);
  // ShowPlayer::No still applies the stream's remake mode but leaves the window hidden.
  UpdateTrayTooltip(shell, playback::TrackKind::Stream, ShowPlayer::No);
  EXPECT_TRUE(shell.playback.remakeMode());
  EXPECT_FALSE(desktop.IsShown(shell.playerWindow));  // ShowPlayer::No
  // Unsupported changes nothing: not the mode, not the window, and not the plain tooltip.
  UpdateTrayTooltip(shell, playback::TrackKind::Unsupported, ShowPlayer::Yes);
  EXPECT_TRUE(shell.playback.remakeMode());
  EXPECT_FALSE(desktop.IsShown(shell.playerWindow));
  EXPECT_EQ(desktop.tray().tooltip, "Quonley :: Moxvale #2");
  // A module clears remake mode and shows the window.
  UpdateTrayTooltip(shell, playback::TrackKind::Module, ShowPlayer::Yes);
  EXPECT_FALSE(shell.playback.remakeMode());
  EXPECT_TRUE(desktop.IsShown(shell.playerWindow));
}

TEST_F(ShellScenario, ATrackChangeOnTheCallbackThreadReachesTheTooltipAndThePlayerWindow) {
  StartAndEndSplash();
  // Reset so only the change caused by the ended track is counted.
  player.trackChanges = 0;
  EndTrackOnCallbackThread();
  EXPECT_EQ(audio.PathOf(shell.engine->CurrentChannel()), "two.xm");
  EXPECT_EQ(desktop.tray().tooltip, "Moxvale #2 - \"Two\" by Composer");
  EXPECT_FALSE(shell.playback.remakeMode());
  EXPECT_EQ(player.trackChanges, 1);

  // With the player window gone, the tooltip still follows the music.
  desktop.Destroy(shell.playerWindow);
  // The list wraps from two.xm back to one.ogg, which turns remake mode on again.
  EndTrackOnCallbackThread();
  EXPECT_EQ(desktop.tray().tooltip, "Moxvale #2 - \"One\" by Remaker / Composer");
  EXPECT_TRUE(shell.playback.remakeMode());
}

TEST_F(ShellScenario, AfterAnEntryIsSkippedTheTooltipNamesTheOneThatPlays) {
  // gone.mod is unknown to the library, so ending one.ogg skips over it to two.xm. The player
  // hears a single track change, not two.
  constexpr std::string_view kMissingBetween =
      "#EXTM3U\n"
      "#EXTINF:10,1,One,Composer,Remaker\n"
      "one.ogg\n"
      "#EXTINF:10,2,Gone,Someone\n"
      "gone.mod\n"
      "#EXTINF:20,3,Two,Composer\n"
      "two.xm\n";
  ASSERT_EQ(Startup(shell, audio, Options({"moxvale2"}, kMissingBetween)), std::nullopt);
  desktop.Destroy(shell.splashWindow);
  UpdateTrayTooltip(shell, shell.engine->CurrentKind(), ShowPlayer::Yes);
  player.trackChanges = 0;
  EndTrackOnCallbackThread();
  EXPECT_EQ(audio.PathOf(shell.engine->CurrentChannel()), "two.xm");
  EXPECT_EQ(desktop.tray().tooltip, "Moxvale #2 - \"Two\" by Composer");
  EXPECT_EQ(player.trackChanges, 1);
}

TEST_F(ShellScenario, ALeftClickOnTheIconBringsUpTheAboutAndThePlayerWindowThePlayerInFront) {
  StartAndEndSplash();
  // Both windows are created and then hidden, so the click must show them again.
  shell.windows.showAboutWindow(shell, false);
  desktop.Hide(shell.aboutWindow);
  desktop.Hide(shell.playerWindow);
  // OnTrayNotify returns 1 for an event it handles.
  EXPECT_EQ(OnTrayNotify(shell, TrayEvent::LeftPress, shell.messageWindow), 1);
  EXPECT_TRUE(desktop.IsShown(shell.aboutWindow));
  EXPECT_TRUE(desktop.IsShown(shell.playerWindow));
  // The player, not the about window, ends in front.
  EXPECT_EQ(desktop.foreground(), shell.playerWindow);
}

TEST_F(ShellScenario, ALeftClickDuringTheSplashShowsThePlayerWindowAtOnce) {
  ASSERT_EQ(Startup(shell, audio, Options()), std::nullopt);
  // ClickTray only posts the event; RunPending delivers it. The player then shows while the splash
  // is still up.
  desktop.ClickTray(TrayEvent::LeftPress);
  desktop.RunPending();
  EXPECT_TRUE(desktop.IsShown(shell.playerWindow));
  EXPECT_TRUE(desktop.IsShown(shell.splashWindow));
}

TEST_F(ShellScenario, TheMenuOpensAtThePointerWithAboutGreyedWhileTheAboutWindowExists) {
  StartAndEndSplash();
  // The menu is anchored where the pointer was at the click.
  desktop.MovePointer({900, 1040});
  desktop.ClickTray(TrayEvent::RightPress);
  desktop.RunPending();
  ASSERT_TRUE(desktop.menu().has_value());
  EXPECT_EQ(desktop.menu()->owner, shell.messageWindow);
  EXPECT_EQ(desktop.menu()->anchor, (platform::Point{900, 1040}));
  // Close first, then About, both enabled while no about window exists.
  EXPECT_THAT(desktop.menu()->items, ElementsAre(platform::MenuItem{"Close", tray_command::kClose, true},
                                                 platform::MenuItem{"About", tray_command::kAbout, true}));

  shell.windows.showAboutWindow(shell, false);
  desktop.Hide(shell.aboutWindow);  // hidden, but it exists
  desktop.ClickTray(TrayEvent::RightPress);
  desktop.RunPending();
  // A hidden about window still exists, so About is greyed.
  EXPECT_FALSE(desktop.menu()->items[1].enabled);

  // The right press is handled; other tray events are not.
  EXPECT_EQ(OnTrayNotify(shell, TrayEvent::RightPress, shell.messageWindow), 1);
  EXPECT_EQ(OnTrayNotify(shell, TrayEvent::Other, shell.messageWindow), 0);
}

TEST_F(ShellScenario, NoMenuDuringTheSplashOrWithoutThePlayerWindow) {
  ASSERT_EQ(Startup(shell, audio, Options()), std::nullopt);
  // The first click comes during the splash; the second comes after both the splash and the player
  // window are gone. Neither opens a menu.
  desktop.ClickTray(TrayEvent::RightPress);
  desktop.RunPending();
  desktop.Destroy(shell.splashWindow);
  desktop.Destroy(shell.playerWindow);
  desktop.ClickTray(TrayEvent::RightPress);
  desktop.RunPending();
  EXPECT_EQ(desktop.menusShown(), 0);
}

TEST_F(ShellScenario, MenuCloseClosesOnlyThePlayerWindowAndAboutShowsBoth) {
  StartAndEndSplash();
  desktop.Hide(shell.playerWindow);  // minimized to the tray
  bool playerShownForAbout = false;
  auto showAbout = shell.windows.showAboutWindow;
  // The wrapper checks whether the player window was already shown when About ran.
  shell.windows.showAboutWindow = [&](Shell& s, bool centred) {
    playerShownForAbout = desktop.IsShown(s.playerWindow);
    showAbout(s, centred);
  };
  desktop.ClickTray(TrayEvent::RightPress);
  desktop.RunPending();
  ASSERT_TRUE(desktop.ChooseMenuItem(tray_command::kAbout));
  desktop.RunPending();
  // A menu About asks for a window that is not centred.
  EXPECT_THAT(aboutRequests, ElementsAre(false));
  EXPECT_TRUE(playerShownForAbout) << "the player window comes first";
  EXPECT_TRUE(desktop.IsShown(shell.playerWindow));

  desktop.ClickTray(TrayEvent::RightPress);
  desktop.RunPending();
  ASSERT_TRUE(desktop.ChooseMenuItem(tray_command::kClose));
  desktop.RunPending();
  // The player's Close reached it and ended in Destroy through the default handling.
  EXPECT_EQ(player.messages.back(), MessageId::Destroy);  // its Close, handled by default here
  // Only the player window went: the process does not exit and the music keeps playing.
  EXPECT_EQ(desktop.exitCode(), std::nullopt);
  EXPECT_TRUE(shell.engine->IsPlaying());
}

TEST_F(ShellScenario, OnlyTheRunThatCreatesTheMarkerIsTheFirst) {
  // The first call creates the marker and reports a first run; the second finds it already there.
  EXPECT_TRUE(IsFirstRun(shell));
  EXPECT_FALSE(IsFirstRun(shell));
  desktop.SetFirstRunMarker(false, false);  // it cannot be created
  // A marker that cannot be created does not make a first run either.
  EXPECT_FALSE(IsFirstRun(shell));
}

TEST_F(ShellScenario, ShutdownFadesTheMusicThenRemovesTheIconAndEndsDarkWithExitCodeZero) {
  StartAndEndSplash();
  std::array<float, playback::kFftBins> loud{};
  // All bins at full light all three lights before the close, so the test can show the shutdown
  // turns them dark.
  loud.fill(1.0f);
  audio.SetFft(loud);
  desktop.AdvanceBy(75ms);
  ASSERT_EQ(desktop.lights().current, (platform::LightSet{true, true, true}));
  // Virtual time of the close; the icon must go exactly 300 ms, the fade's length, after it.
  const Milliseconds closedAt = desktop.Now();
  const WindowHandle messageWindow = shell.messageWindow;

  // A Close posted to the message window starts the orderly shutdown, and RunPending carries it
  // through to the exit code.
  desktop.Post(messageWindow, platform::Message(MessageId::Close));
  desktop.RunPending();

  EXPECT_EQ(desktop.exitCode(), 0);
  // The fade: the volume slides to 0 over 300 ms, the thread waits, and only
  // then does the music stop and the icon go.
  EXPECT_EQ(desktop.slept(), 300ms);
  EXPECT_EQ(desktop.tray().removedAt, closedAt + 300ms);
  EXPECT_FALSE(desktop.tray().shown);
  const auto calls = audio.Calls();
  const auto slide = std::ranges::find(calls, "SlideVolume", &FakeAudioLibrary::Call::op);
  ASSERT_NE(slide, calls.end());
  EXPECT_EQ(slide->value, 0.0);
  const std::vector<std::string> ops = Ops();
  ASSERT_GE(ops.size(), 3u);
  // The last three library calls are the slide to 0, then stop, then free.
  EXPECT_THAT(std::vector(ops.end() - 3, ops.end()), ElementsAre("SlideVolume", "Stop", "Free"));
  // The call before last is Stop, which comes 300 ms of virtual time after the slide started.
  EXPECT_EQ(calls[calls.size() - 2].atMs, slide->atMs + 300);
  // The timer is gone with the message window; the lights end dark and are
  // given back; the engine is released.
  EXPECT_FALSE(desktop.Exists(messageWindow));
  EXPECT_FALSE(desktop.TimerRunning(messageWindow, timer::kLights));
  EXPECT_TRUE(desktop.lights().closed);
  EXPECT_EQ(desktop.lights().current, platform::LightSet{});
  EXPECT_EQ(shell.engine, nullptr);
  // The other windows go with the process.
  EXPECT_TRUE(desktop.Exists(shell.playerWindow));
}

TEST_F(ShellScenario, ATerminationSignalRunsTheOrderlyShutdown) {
  // The player window raises SIGTERM a second into the run.
  auto makePlayer = shell.windows.createPlayerWindow;
  shell.windows.createPlayerWindow = [&](Shell& s) {
    const WindowHandle window = makePlayer(s);
    // The timer stops itself first, so it fires once, then raises SIGTERM one second after the
    // player window is made.
    s.loop().StartThreadTimer(1000ms, [&](platform::ThreadTimerId id) {
      desktop.StopThreadTimer(id);
      std::raise(SIGTERM);
    });
    return window;
  };
  TerminationSignals signals;
  // RunApplication runs start-up, the loop and the shutdown, and returns the exit code. The icon
  // removal, the 300 ms fade and the released engine match the Close path.
  EXPECT_EQ(RunApplication(shell, audio, Options(), signals), 0);
  EXPECT_FALSE(desktop.tray().shown);
  EXPECT_EQ(desktop.slept(), 300ms);
  EXPECT_EQ(shell.engine, nullptr);
}

// A signal during start-up (here: while the playlist loads) is not lost and
// does not end the process half set up: the loop, once it runs, takes the
// orderly road.
TEST_F(ShellScenario, ASignalDuringStartupShutsDownOnceTheLoopRuns) {
  std::atomic<int> signalled{0};
  // The callback counts the signals received; one SIGTERM must count once.
  TerminationSignals signals([&] { ++signalled; });
  auto makePlayer = shell.windows.createPlayerWindow;
  shell.windows.createPlayerWindow = [&](Shell& s) {
    // Raised while the player window is being made, before the loop runs. The run still ends
    // through the orderly shutdown with code 0.
    std::raise(SIGTERM);
    return makePlayer(s);
  };
  EXPECT_EQ(RunApplication(shell, audio, Options(), signals), 0);
  // The signal was received exactly once.
  EXPECT_EQ(signalled, 1);
  // The player window was made despite the signal, so start-up was not cut short.
  EXPECT_TRUE(desktop.Exists(shell.playerWindow));
  EXPECT_FALSE(desktop.tray().shown);
  EXPECT_TRUE(desktop.lights().closed);
  EXPECT_EQ(shell.engine, nullptr);
}

TEST_F(ShellScenario, EachSignalPostsOneCloseToTheMessageWindow) {
  int closes = 0;
  // A bare message window that counts the Close messages it receives.
  const WindowHandle target = desktop.CreateMessageWindow([&](WindowHandle, const platform::Message& m) {
    closes += m.id == MessageId::Close ? 1 : 0;
    return 0;
  });
  {
    TerminationSignals signals;
    signals.PostTo(desktop, target);
    for (const int signal : {SIGINT, SIGTERM}) {
      std::raise(signal);
      // WaitForPost blocks up to 10 s for the post the signal caused, and RunPending delivers it,
      // so each signal yields one Close.
      ASSERT_TRUE(desktop.WaitForPost(10s));
      desktop.RunPending();
    }
  }
  EXPECT_EQ(closes, 2);
}

// The shutdown arms the deadline, and start-up gave it the lights' rescue.
TEST_F(ShellScenario, ShutdownArmsTheDeadlineWhichGivesTheLightsBack) {
  std::promise<int> exited;
  // The deadline's exit action fulfils a promise instead of ending the process, so the test can
  // read the code it would exit with.
  ShutdownDeadline deadline([&](int code) { exited.set_value(code); });
  shell.shutdownDeadline = &deadline;
  ASSERT_EQ(Startup(shell, audio, Options()), std::nullopt);
  // Start-up leaves the deadline unarmed, at the clock's maximum.
  EXPECT_EQ(deadline.Deadline(), ShutdownDeadline::Clock::time_point::max());
  deadline.Arm(1500ms);  // a signal's bound, here shorter than the shutdown's own
  const auto closing = ShutdownDeadline::Clock::now();
  desktop.Post(shell.messageWindow, platform::Message(MessageId::Close));
  desktop.RunPending();
  // The shutdown re-arms the deadline to kShutdownLimit from its own start, replacing the shorter
  // 1500 ms bound. The deadline therefore lies between the close time plus the limit and now plus
  // the limit.
  EXPECT_GE(deadline.Deadline(), closing + kShutdownLimit);
  EXPECT_LE(deadline.Deadline(), ShutdownDeadline::Clock::now() + kShutdownLimit);
  // Should the process still not end, the rescue start-up registered gives
  // the lights back (the limit cut short, the clock being real).
  ::testing::internal::CaptureStderr();
  // Arming at zero on the real clock makes the deadline fire at once. It runs the lights' rescue
  // and calls the exit action with 0, and whatever it writes to stderr is captured and dropped.
  deadline.Arm(0ms);
  std::future<int> code = exited.get_future();
  // Waits up to 10 s for the exit action, rather than hanging if it never runs.
  ASSERT_EQ(code.wait_for(10s), std::future_status::ready);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code.get(), 0);
  // rescued shows the handler that start-up registered gave the lights back.
  EXPECT_TRUE(desktop.lights().rescued);
}

}  // namespace
}  // namespace moxvale::app
