// The player as media controls reach it, on the in-memory desktop and the
// fake audio library: what a client reads, and what each action does to
// the engine, the tray, the player window and the announcements.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/player_media_control.h"
#include "app/startup.h"
#include "platform/virtual/virtual_desktop.h"
#include "support/fake_audio_library.h"

namespace moxvale::app {

using namespace shell;
namespace {

using namespace std::chrono_literals;
using platform::MessageId;
using platform::Microseconds;
using platform::Milliseconds;
using platform::PlaybackState;
using platform::WindowHandle;
using test_support::FakeAudioLibrary;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The first title and author are Windows-1252 bytes ("Caf\xe9", "M\xf6rk"),
// as lists written on other systems hold them; its remake author carries a
// bell and a terminal escape, which must not reach the bus.
constexpr std::string_view kPlaylist =
    "#EXTM3U\n"
    "#EXTINF:10,7,Caf\xe9,M\xf6rk,Re\amak\x1b[2Jer\n"
    "one.ogg\n"
    "#EXTINF:20,8,Two,Composer\n"
    "two.xm\n";

class MediaControlScenario : public ::testing::Test {
 protected:
  MediaControlScenario() {
    audio.AddFile("one.ogg", FakeAudioLibrary::FileKind::Stream, 10.0);
    audio.AddFile("two.xm", FakeAudioLibrary::FileKind::Module, 20.0);
    desktop.SetClockListener([this](Milliseconds elapsed) { audio.AdvanceMs(elapsed.count()); });
    shell.windows.createPlayerWindow = [this](Shell& s) {
      return s.windowSystem().OpenWindow({"player", {0, 0, 10, 10}},
                                         [this](WindowHandle w, const platform::Message& m) {
                                           playerMessages.push_back(m.id);
                                           return desktop.HandleByDefault(w, m);
                                         });
    };
    const StartupOptions options{
        {"moxvale2"}, ::testing::TempDir() + "/no-such-directory", std::as_bytes(std::span(kPlaylist))};
    EXPECT_EQ(Startup(shell, audio, options), std::nullopt);
    // What a view following playback hears: track changes, and the playing
    // state, position jumps and the volume.
    following = shell.playback.Subscribe({
        .trackChanged = [this] { ++trackChanges; },
        .playingChanged = [this](bool) { ++follows; },
        .positionJumped = [this] { ++follows; },
        .volumeChanged = [this](float) { ++follows; },
    });
  }

  platform::MediaControl& control() { return *desktop.media().control; }
  std::uint32_t TrackId() { return control().Track().value().id; }
  std::size_t TrackChangesSeenByThePlayer() const { return trackChanges; }

  platform::VirtualDesktop desktop;
  FakeAudioLibrary audio;
  Shell shell{desktop};
  std::vector<MessageId> playerMessages;
  PlaybackModel::Subscription following;
  std::size_t trackChanges = 0;
  int follows = 0;
};

TEST_F(MediaControlScenario, StartUpPublishesThePlayerWithTheLogoAsASquareCover) {
  ASSERT_NE(desktop.media().control, nullptr);
  EXPECT_EQ(desktop.media().published, 1);
  const gfx::Bitmap& cover = desktop.media().cover;
  const gfx::BitmapInfo& logo = shell.bitmaps.Lookup("M_MOXVALE.BMP");
  ASSERT_GT(logo.width, 0);
  EXPECT_EQ(cover.width(), std::max(logo.width, logo.height));
  EXPECT_EQ(cover.height(), cover.width());
  // The logo fills the middle rows as it is; the rows above it are clear.
  const int top = (cover.height() - logo.height) / 2;
  for (int y = 0; y < logo.height; ++y) {
    ASSERT_TRUE(std::equal(logo.bitmap->row(y), logo.bitmap->row(y) + logo.width, cover.row(top + y))) << y;
  }
  EXPECT_TRUE(std::all_of(cover.row(0), cover.row(top), [](std::uint32_t p) { return p == 0; }));
  EXPECT_EQ(control().State(), PlaybackState::Playing);
  EXPECT_TRUE(control().CanRaise());
}

TEST_F(MediaControlScenario, TheTrackHasValidTextsAuthorsInTooltipOrderAndTheLibrarysLength) {
  const platform::MediaTrack remake = control().Track().value();
  EXPECT_EQ(remake.title, "Caf\u00e9");
  EXPECT_THAT(remake.artists, ElementsAre("Re\ufffdmak\ufffd[2Jer", "M\u00f6rk"));
  EXPECT_EQ(remake.number, 7);
  EXPECT_EQ(remake.length, 10s);

  control().Next();
  const platform::MediaTrack module = control().Track().value();
  EXPECT_NE(module.id, remake.id);
  EXPECT_EQ(module.title, "Two");
  EXPECT_THAT(module.artists, ElementsAre("Composer"));
  EXPECT_EQ(module.length, 20s);
  // The ring wraps: the id names the entry, not the step.
  control().Next();
  EXPECT_EQ(control().Track().value(), remake);
}

TEST_F(MediaControlScenario, NextAndPreviousTakeTheRoadOfTheWindowsButtons) {
  const int changesBefore = desktop.media().changes;
  control().Next();
  EXPECT_EQ(audio.PathOf(shell.engine->CurrentChannel()), "two.xm");
  EXPECT_EQ(desktop.tray().tooltip, "Moxvale #2 - \"Two\" by Composer");
  EXPECT_FALSE(shell.playback.remakeMode());
  EXPECT_EQ(TrackChangesSeenByThePlayer(), 1u);
  EXPECT_EQ(desktop.media().changes, changesBefore + 1);

  control().Previous();
  EXPECT_EQ(audio.PathOf(shell.engine->CurrentChannel()), "one.ogg");
  EXPECT_TRUE(shell.playback.remakeMode());
  EXPECT_EQ(TrackChangesSeenByThePlayer(), 2u);
  EXPECT_EQ(desktop.media().changes, changesBefore + 2);
}

TEST_F(MediaControlScenario, PlayAndPauseToggleWithoutStartingATrackOverAndTheWindowFollows) {
  desktop.AdvanceBy(3s);
  control().PlayPause();
  EXPECT_EQ(control().State(), PlaybackState::Paused);
  desktop.AdvanceBy(2s);
  control().Pause();  // already paused: nothing
  control().Play();
  EXPECT_EQ(control().State(), PlaybackState::Playing);
  control().Play();  // already playing: not from the beginning
  EXPECT_EQ(control().Position(), 3s);
  control().PlayPause();
  EXPECT_EQ(control().State(), PlaybackState::Paused);
  // Three real changes, each followed by the window and announced.
  EXPECT_EQ(follows, 3);
  EXPECT_EQ(desktop.media().changes, 3);
}

TEST_F(MediaControlScenario, SeeksMoveWithinTheTrackAndAnnounceWherePastTheEndIsTheNextTrack) {
  desktop.AdvanceBy(2s);
  control().SeekBy(3s);
  control().SeekBy(-60s);
  const std::uint32_t first = TrackId();
  control().SetPosition(first + 1, 4s);  // another track: ignored
  control().SetPosition(first, 11s);     // past its length: ignored
  control().SetPosition(first, 8s);
  EXPECT_THAT(desktop.media().seeks, ElementsAre(5s, 0s, 8s));
  EXPECT_EQ(control().Position(), 8s);
  EXPECT_EQ(follows, 3);

  control().SeekBy(5s);
  EXPECT_NE(TrackId(), first);
  EXPECT_EQ(TrackChangesSeenByThePlayer(), 1u);
  EXPECT_EQ(desktop.media().seeks.size(), 3u);

  // The offsets at the ends of the bus's range saturate: the largest is past
  // any end (the next track), the smallest is the start.
  desktop.AdvanceBy(2s);
  control().SeekBy(Microseconds::min());
  EXPECT_EQ(desktop.media().seeks.back(), 0s);
  const std::uint32_t second = TrackId();
  control().SeekBy(Microseconds::max());
  EXPECT_NE(TrackId(), second);
  EXPECT_EQ(TrackChangesSeenByThePlayer(), 2u);
}

TEST_F(MediaControlScenario, TheVolumeIsKeptBetweenSilentAndFull) {
  const struct {
    double asked;
    float kept;
  } cases[] = {{0.5, 0.5f}, {2.0, 1.0f}, {-1.0, 0.0f}, {std::nan(""), 0.0f}};
  for (const auto& c : cases) {
    control().SetVolume(c.asked);
    EXPECT_EQ(shell.engine->Volume(), c.kept) << c.asked;
    EXPECT_EQ(audio.VolumeOf(shell.engine->CurrentChannel()), c.kept) << c.asked;
    EXPECT_EQ(control().Volume(), c.kept);
  }
  EXPECT_EQ(follows, 3);
}

TEST_F(MediaControlScenario, RaiseShowsThePlayerInFrontAndActionsOutliveItsWindow) {
  control().Raise();
  EXPECT_TRUE(desktop.IsShown(shell.playerWindow));
  EXPECT_EQ(desktop.foreground(), shell.playerWindow);

  desktop.Destroy(shell.playerWindow);
  EXPECT_FALSE(control().CanRaise());
  control().Raise();
  control().Next();
  control().PlayPause();
  EXPECT_EQ(desktop.tray().tooltip, "Moxvale #2 - \"Two\" by Composer");
  EXPECT_EQ(control().State(), PlaybackState::Paused);
}

TEST_F(MediaControlScenario, QuitRunsTheOrderlyShutdownAndWithdrawsThePlayer) {
  control().Quit();
  // Posted, so the client has its answer before the fade blocks the loop.
  EXPECT_FALSE(desktop.exitCode().has_value());
  desktop.RunPending();
  EXPECT_EQ(desktop.exitCode(), 0);
  EXPECT_GE(audio.Count("SlideVolume"), 1u);
  EXPECT_EQ(desktop.media().control, nullptr);
  EXPECT_EQ(shell.engine, nullptr);
  // A client that still holds the player meets an empty one.
  EXPECT_EQ(shell.mediaControl->State(), PlaybackState::Stopped);
  EXPECT_EQ(shell.mediaControl->Track(), std::nullopt);
  shell.mediaControl->Next();
  EXPECT_THAT(audio.OpenChannels(), IsEmpty());
}

}  // namespace
}  // namespace moxvale::app
