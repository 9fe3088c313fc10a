/*
 * Tests PlayerEngine against a fake audio library that records every call, runs a virtual clock,
 * and holds end callbacks until the test delivers them. The fixture builds the engine with three
 * hooks: one logs track-kind changes, one records each requested wait and advances the clock by
 * it, and one counts falls into silence. Helpers load playlist text, report the current and
 * audible paths, collect the paths opened, and end the playing track. The tests cover opening by
 * kind, stepping and wrapping around the ring, and skipping unopenable entries in one lap. They
 * also cover volume, seek, fade, stale or repeated end reports, early opening at the decoded end,
 * spectrum reads, Destroy and adopting an empty playlist.
 */
#include "playback/player_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_audio_library.h"

namespace moxvale::playback {
namespace {

using test_support::FakeAudioLibrary;
using FileKind = FakeAudioLibrary::FileKind;
using std::chrono::milliseconds;

// An engine on the fake library. Sleeping advances the fake's clock, so
// FadeStop's wait costs no real time.
class PlayerEngineTest : public testing::Test {
 protected:
  // Only these four paths exist in the fake, with lengths in seconds (a.mp3 is 10.0, so 10000 ms)
  // and kinds alternating between Stream and Module. The tests rely on paths such as gone.mp3 or
  // missing.xm failing to open.
  PlayerEngineTest() {
    audio_.AddFile("a.mp3", FileKind::Stream, 10.0);
    audio_.AddFile("b.xm", FileKind::Module, 20.0);
    audio_.AddFile("c.ogg", FileKind::Stream, 30.0);
    audio_.AddFile("d.it", FileKind::Module, 40.0);
  }

  // Loads a plain playlist text into the engine.
  void Load(const std::string& text) {
    Playlist playlist;
    // A fatal assertion here leaves only Load, not the test, so a parse failure shows up as this
    // failure followed by whatever the test checks next.
    ASSERT_TRUE(ParsePlaylist(text, playlist));
    engine_->AdoptPlaylist(std::move(playlist));
  }
  std::string CurrentPath() const {
    // Current() is null when no ring is loaded, which gives "(none)".
    return engine_->Current() ? std::string(engine_->Current()->path()) : "(none)";
  }
  // The path of the channel that the library plays, if any.
  std::string PlayingPath() const {
    // A paused or stalled channel counts as silent here even though it is still open.
    if (!engine_->IsPlaying()) {
      return "(silent)";
    }
    // PathOf yields nothing for an id the fake no longer knows as open, which gives "(closed)".
    return audio_.PathOf(engine_->CurrentChannel()).value_or("(closed)");
  }
  // The paths opened since the calls were last cleared, in order.
  std::vector<std::string> OpenedPaths() const {
    std::vector<std::string> paths;
    // Failed opens are recorded too, which is why unopenable entries show up in the expected
    // lists.
    for (const auto& call : audio_.Calls()) {
      if (call.op == "OpenStream" || call.op == "OpenModule") {
        paths.push_back(call.path);
      }
    }
    return paths;
  }
  // Ends the playing channel and runs its callback, as the library's
  // callback thread would.
  void EndTrack() {
    // EndChannel only marks the channel ended. DeliverCallbacks then runs the queued callback on
    // this thread, so the engine has advanced before the next assertion.
    audio_.EndChannel(engine_->CurrentChannel());
    audio_.DeliverCallbacks();
  }

  // engine_ is declared after the fake and the vectors its hooks write to, so it is built after
  // them and destroyed before them.
  FakeAudioLibrary audio_;
  // Filled only by the track-changed hook. The tests show it fires for changes driven by an end,
  // never for the user's own steps.
  std::vector<TrackKind> trackChanges_;
  // Each wait is recorded and the fake clock moves by the same amount, so FadeStop's Stop lands at
  // start + 300 ms.
  std::vector<milliseconds> sleeps_;
  int fellSilent_ = 0;
  // Arguments are the library, the track-changed hook, the sleep hook and the silence hook, in
  // that order.
  std::unique_ptr<PlayerEngine> engine_ = std::make_unique<PlayerEngine>(
      audio_, [this](TrackKind kind) { trackChanges_.push_back(kind); },
      [this](milliseconds duration) {
        sleeps_.push_back(duration);
        audio_.AdvanceMs(duration.count());
      },
      [this] { ++fellSilent_; });
};

TEST_F(PlayerEngineTest, StartsWithTheLibraryInitialisedAndNothingToPlay) {
  // The constructor initialises the library exactly once, before any playlist exists.
  EXPECT_EQ(audio_.Count("Init"), 1u);
  EXPECT_EQ(engine_->CurrentChannel(), TrackId{});
  EXPECT_EQ(engine_->Volume(), 1.0f);
  EXPECT_EQ(engine_->Current(), nullptr);
  EXPECT_EQ(engine_->CurrentKind(), TrackKind::Unsupported);

  // With no ring, play reports NoEntry, both steps return false, and an end report for the empty
  // id opens nothing.
  EXPECT_EQ(engine_->OpenAndPlay(), OpenResult::NoEntry);
  EXPECT_FALSE(engine_->Next());
  EXPECT_FALSE(engine_->Previous());
  engine_->OnTrackEnd(TrackId{});
  EXPECT_EQ(audio_.Count("OpenStream") + audio_.Count("OpenModule"), 0u);
  EXPECT_TRUE(trackChanges_.empty());
}

TEST_F(PlayerEngineTest, OpensEachEntryByItsKindAndStartsItFromTheBeginning) {
  Load("a.mp3\nb.xm");
  EXPECT_EQ(engine_->First(), engine_->Current());
  ASSERT_EQ(engine_->OpenAndPlay(), OpenResult::Playing);
  // The fake stores Play's restart argument as the call's value, and 1.0 means the channel starts
  // from the beginning.
  EXPECT_EQ(audio_.Calls().back().op, "Play");
  EXPECT_EQ(audio_.Calls().back().value, 1.0) << "restart";
  EXPECT_EQ(PlayingPath(), "a.mp3");
  EXPECT_EQ(audio_.Count("OpenStream"), 1u);

  ASSERT_TRUE(engine_->Next());
  EXPECT_EQ(PlayingPath(), "b.xm");
  EXPECT_EQ(engine_->CurrentKind(), TrackKind::Module);
  EXPECT_EQ(audio_.Count("OpenModule"), 1u);
  // After the step only b's channel remains, so a's was released rather than left behind.
  EXPECT_EQ(audio_.OpenChannels().size(), 1u) << "the left channel is freed";
}

// Each opened track is named to the library as valid UTF-8: a remake by its
// remake author, an original by its author; a failed open names nothing.
TEST_F(PlayerEngineTest, OpenedTracksAreDescribedWithTheirTitleAndArtist) {
  Load(
      "#EXTM3U\n#EXTINF:10,1,Caf\xe9,Ann,Bo\na.mp3\n#EXTINF:20,2,Sea,Cy,Di\nb.xm\n"
      "#EXTINF:1,3,Gone,Ed,Fay\ngone.ogg\n");
  ASSERT_EQ(engine_->OpenAndPlay(), OpenResult::Playing);
  ASSERT_TRUE(engine_->Next());
  ASSERT_TRUE(engine_->Next());  // past the missing entry, round to the first
  std::vector<std::string> described;
  for (const auto& call : audio_.Calls()) {
    if (call.op == "DescribeTrack") {
      described.push_back(call.path);
    }
  }
  // gone.ogg fails to open and is never described. The second Next wraps to a.mp3 and describes it
  // again, giving three entries.
  EXPECT_EQ(described, (std::vector<std::string>{"Caf\u00e9|Bo", "Sea|Cy", "Caf\u00e9|Bo"}));
}

TEST_F(PlayerEngineTest, OpenAndPlayResumesPausedAndRestartsPlaying) {
  Load("a.mp3");
  engine_->OpenAndPlay();
  // Paused at 3000 ms, then 5000 ms pass while paused. The resume must report 3000, not 8000.
  audio_.AdvanceMs(3000);
  engine_->Pause();
  EXPECT_FALSE(engine_->IsPlaying());
  audio_.AdvanceMs(5000);

  EXPECT_EQ(engine_->OpenAndPlay(), OpenResult::Playing);
  EXPECT_TRUE(engine_->IsPlaying());
  EXPECT_DOUBLE_EQ(engine_->GetPositionMs(), 3000.0);

  audio_.AdvanceMs(1000);
  // Play on a channel that is already playing restarts it at 0 instead of doing nothing.
  EXPECT_EQ(engine_->OpenAndPlay(), OpenResult::Playing);
  EXPECT_DOUBLE_EQ(engine_->GetPositionMs(), 0.0);

  // A stalled channel is not paused: play starts it over.
  audio_.AdvanceMs(2000);
  // Stall stops the channel without a pause, so IsPlaying is false and play restarts rather than
  // resumes.
  audio_.Stall(engine_->CurrentChannel());
  EXPECT_FALSE(engine_->IsPlaying());
  EXPECT_EQ(engine_->OpenAndPlay(), OpenResult::Playing);
  EXPECT_TRUE(engine_->IsPlaying());
  EXPECT_DOUBLE_EQ(engine_->GetPositionMs(), 0.0);
  // Resume, restart and the restart after the stall all reuse the one stream opened at the start.
  EXPECT_EQ(audio_.Count("OpenStream"), 1u) << "the same channel throughout";
}

TEST_F(PlayerEngineTest, NextAndPreviousWrapAroundTheRing) {
  Load("a.mp3\nb.xm\nc.ogg");
  engine_->OpenAndPlay();
  // Previous from the first entry wraps to the last one, c.ogg.
  ASSERT_TRUE(engine_->Previous());
  EXPECT_EQ(PlayingPath(), "c.ogg");
  ASSERT_TRUE(engine_->Next());
  EXPECT_EQ(PlayingPath(), "a.mp3");
  engine_->Pause();
  ASSERT_TRUE(engine_->Next()) << "a paused track is left for a playing one";
  EXPECT_EQ(PlayingPath(), "b.xm");
  EXPECT_EQ(audio_.OpenChannels().size(), 1u);
}

// Forward and backward skip what cannot be opened, in the direction of the
// step, and wrap.
TEST_F(PlayerEngineTest, StepsSkipEntriesThatCannotBeOpenedInTheirDirection) {
  Load("a.mp3\ngone.mp3\nc.ogg\nmissing.xm");
  ASSERT_EQ(engine_->OpenAndPlay(), OpenResult::Playing);
  struct Step {
    bool forward;
    std::vector<std::string> tried;
  };
  // Each row lists every path opened by one step, in order, and the last one is what plays. From
  // a, forward tries gone.mp3 and lands on c.ogg. From c it tries missing.xm and wraps to a.mp3.
  // Backward from a wraps to missing.xm, then c.ogg. Backward from c tries gone.mp3, then a.mp3.
  const Step steps[] = {
      {true, {"gone.mp3", "c.ogg"}},
      {true, {"missing.xm", "a.mp3"}},
      {false, {"missing.xm", "c.ogg"}},
      {false, {"gone.mp3", "a.mp3"}},
  };
  for (const Step& step : steps) {
    // Cleared on each pass so OpenedPaths holds only this step's opens.
    audio_.ClearCalls();
    ASSERT_TRUE(step.forward ? engine_->Next() : engine_->Previous());
    EXPECT_EQ(OpenedPaths(), step.tried);
    EXPECT_EQ(PlayingPath(), step.tried.back());
    EXPECT_EQ(CurrentPath(), step.tried.back());
    EXPECT_EQ(audio_.OpenChannels().size(), 1u);
  }
  EXPECT_TRUE(trackChanges_.empty()) << "the caller tells the user about its own steps";
}

TEST_F(PlayerEngineTest, StepTriesEachEntryOnceAndWithoutAnyPlayableStaysSilent) {
  Load("a.mp3\ngone.mp3\nmissing.xm");
  engine_->OpenAndPlay();
  audio_.ClearCalls();
  // From a, backward tries missing.xm and gone.mp3, then reopens a itself as the lap's last entry,
  // which is why the position is back at 0.
  ASSERT_TRUE(engine_->Previous()) << "the entry it left is the last one tried";
  EXPECT_EQ(OpenedPaths(), (std::vector<std::string>{"missing.xm", "gone.mp3", "a.mp3"}));
  EXPECT_DOUBLE_EQ(engine_->GetPositionMs(), 0.0);

  // Re-adding a.mp3 as unopenable while its channel is still open makes every entry in the ring
  // fail.
  audio_.AddFile("a.mp3", FileKind::Stream, 10.0, /*openable=*/false);  // deleted while playing
  audio_.ClearCalls();
  // One lap is three opens, ending on a. When all fail the step returns false, the current entry
  // stays a, and every channel is released.
  EXPECT_FALSE(engine_->Next());
  EXPECT_EQ(OpenedPaths(), (std::vector<std::string>{"gone.mp3", "missing.xm", "a.mp3"}));
  EXPECT_EQ(CurrentPath(), "a.mp3");
  EXPECT_EQ(engine_->CurrentChannel(), TrackId{});
  EXPECT_EQ(PlayingPath(), "(silent)");
  EXPECT_TRUE(audio_.OpenChannels().empty());
  EXPECT_EQ(engine_->OpenAndPlay(), OpenResult::OpenFailed) << "play tries the current entry alone";
  EXPECT_EQ(CurrentPath(), "a.mp3");
}

// The search starts at the current entry, the first after Load, and goes forward. gone.mp3 and
// missing.xm fail and c.ogg opens, so a.mp3 is never tried.
TEST_F(PlayerEngineTest, PlayFirstPlayableStartsAtTheCurrentEntryAndTakesTheFirstThatOpens) {
  Load("gone.mp3\nmissing.xm\nc.ogg\na.mp3");
  ASSERT_TRUE(engine_->PlayFirstPlayable());
  EXPECT_EQ(OpenedPaths(), (std::vector<std::string>{"gone.mp3", "missing.xm", "c.ogg"}));
  EXPECT_EQ(CurrentPath(), "c.ogg");
  EXPECT_EQ(PlayingPath(), "c.ogg");
  // With no SetVolume call, the new channel gets the default volume 1.0.
  EXPECT_EQ(audio_.VolumeOf(engine_->CurrentChannel()), 1.0f);
  EXPECT_TRUE(trackChanges_.empty());

  Load("gone.mp3\nmissing.xm");
  audio_.ClearCalls();
  EXPECT_FALSE(engine_->PlayFirstPlayable());
  EXPECT_EQ(OpenedPaths(), (std::vector<std::string>{"gone.mp3", "missing.xm"}));
  // When nothing opens, the current entry stays where the search began.
  EXPECT_EQ(CurrentPath(), "gone.mp3");
  EXPECT_EQ(PlayingPath(), "(silent)");
  EXPECT_TRUE(audio_.OpenChannels().empty()) << "the former playlist's channel is freed too";
}

TEST_F(PlayerEngineTest, LengthIsAskedOncePerOpenedTrack) {
  Load("a.mp3\nb.xm");
  engine_->OpenAndPlay();
  // 10.0 s in the fake gives 10000 ms. Repeated reads reuse one Length query per opened track, and
  // the Next below costs one more query.
  EXPECT_DOUBLE_EQ(engine_->GetLengthMs(), 10000.0);
  EXPECT_DOUBLE_EQ(engine_->GetLengthMs(), 10000.0);
  EXPECT_DOUBLE_EQ(engine_->GetLengthMs(), 10000.0);
  EXPECT_EQ(audio_.Count("Length"), 1u);
  engine_->Next();
  EXPECT_DOUBLE_EQ(engine_->GetLengthMs(), 20000.0);
  EXPECT_EQ(audio_.Count("Length"), 2u);
}

TEST_F(PlayerEngineTest, VolumeSetBeforeAnyOpenReachesEveryChannel) {
  Load("a.mp3\nb.xm");
  // The volume is stored while no channel exists, applied when a is opened, and applied again to
  // b's new channel after Next.
  engine_->SetVolume(0.25f);
  engine_->OpenAndPlay();
  EXPECT_EQ(audio_.VolumeOf(engine_->CurrentChannel()), 0.25f);
  engine_->SetVolume(0.5f);
  EXPECT_EQ(audio_.VolumeOf(engine_->CurrentChannel()), 0.5f);
  engine_->Next();
  EXPECT_EQ(audio_.VolumeOf(engine_->CurrentChannel()), 0.5f);
  EXPECT_EQ(engine_->Volume(), 0.5f);
}

TEST_F(PlayerEngineTest, SeekTakesMillisecondsAndPassesFrames) {
  Load("a.mp3");
  engine_->OpenAndPlay();
  EXPECT_TRUE(engine_->SeekMs(1500.0));
  const auto calls = audio_.Calls();
  const auto seek =
      std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.op == "SetPosition"; });
  ASSERT_NE(seek, calls.end());
  // The fake's tracks take 44100 frames per second, so 1500 ms becomes 1.5 × 44100 = 66150 frames.
  EXPECT_DOUBLE_EQ(seek->value, 1.5 * 44100);
  EXPECT_DOUBLE_EQ(engine_->GetPositionMs(), 1500.0);
  // 60000 ms is past a.mp3's 10000 ms, so the seek is refused.
  EXPECT_FALSE(engine_->SeekMs(60000.0)) << "beyond the track";
}

TEST_F(PlayerEngineTest, FadeStopSlidesToSilenceWaitsThenStops) {
  Load("a.mp3");
  engine_->SetVolume(0.8f);
  engine_->OpenAndPlay();
  const TrackId channel = engine_->CurrentChannel();
  audio_.ClearCalls();
  const std::int64_t start = audio_.NowMs();

  engine_->FadeStop();

  const auto calls = audio_.Calls();
  // The fade is exactly two library calls: a slide to 0 over 300 ms on the playing channel, then
  // Stop after the wait.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "SlideVolume");
  EXPECT_EQ(calls[0].channel, channel);
  EXPECT_EQ(calls[0].value, 0.0);
  EXPECT_EQ(calls[0].durationMs, 300u);
  EXPECT_EQ(calls[1].op, "Stop");
  EXPECT_EQ(calls[1].atMs, start + 300);
  EXPECT_EQ(sleeps_, std::vector<milliseconds>{milliseconds(300)});
  EXPECT_EQ(audio_.VolumeOf(channel), 0.0f);
  EXPECT_FALSE(engine_->IsPlaying());
  // The channel ends at volume 0, but the engine's stored volume stays 0.8 for whatever plays
  // next.
  EXPECT_EQ(engine_->Volume(), 0.8f) << "the stored volume is kept";
}

// A track's end that meets the fade, reported during it or after it, starts
// nothing; the next step plays again, and its end advances as usual.
TEST(PlayerEngineFade, NoTrackEndStartsAnythingDuringOrAfterTheFade) {
  // Runs twice on the fake's callback thread. The sleep hook advances half the fade, ends the
  // fading channel, and then either waits up to 2 s for its callback inside the fade or lets it
  // arrive afterwards, before advancing the second half.
  for (const bool reportedDuringTheFade : {true, false}) {
    SCOPED_TRACE(reportedDuringTheFade ? "reported during the fade" : "reported after the fade");
    FakeAudioLibrary audio;
    audio.AddFile("a.mp3", FileKind::Stream, 10.0);
    audio.AddFile("b.xm", FileKind::Module, 20.0);
    audio.StartCallbackThread();
    std::atomic<int> trackChanges = 0;
    // Set after OpenAndPlay and before FadeStop. Only the sleep hook reads it.
    TrackId fading;
    bool reported = false;
    // No silence hook is passed here.
    auto engine = std::make_unique<PlayerEngine>(
        audio, [&](TrackKind) { ++trackChanges; },
        [&](milliseconds duration) {
          audio.AdvanceMs(duration.count() / 2);
          audio.EndChannel(fading);  // the track ends halfway through the fade
          if (reportedDuringTheFade) {
            reported = audio.WaitForCallbacks(milliseconds(2000));
          }
          audio.AdvanceMs(duration.count() / 2);
        });
    Playlist playlist;
    ASSERT_TRUE(ParsePlaylist("a.mp3\nb.xm", playlist));
    engine->AdoptPlaylist(std::move(playlist));
    ASSERT_EQ(engine->OpenAndPlay(), OpenResult::Playing);
    fading = engine->CurrentChannel();

    engine->FadeStop();
    // In the case where the end is reported after the fade, this wait makes sure the callback has
    // run before the checks.
    ASSERT_TRUE(audio.WaitForCallbacks());
    EXPECT_EQ(reported, reportedDuringTheFade);
    // The one delivery, for the faded track, opened no path.
    ASSERT_EQ(audio.Deliveries().size(), 1u);
    EXPECT_TRUE(audio.Deliveries()[0].openedPaths.empty());
    EXPECT_FALSE(engine->IsPlaying());
    EXPECT_EQ(audio.Count("OpenStream") + audio.Count("OpenModule"), 1u);
    EXPECT_EQ(audio.Count("Play"), 1u) << "nothing started after the first track";
    EXPECT_EQ(trackChanges, 0);

    // After the fade a step plays b again. Ending b on the callback thread wraps to a and fires
    // the hook once, so end handling works again.
    ASSERT_TRUE(engine->Next());
    audio.EndChannel(engine->CurrentChannel());
    ASSERT_TRUE(audio.WaitForCallbacks());
    EXPECT_EQ(audio.PathOf(engine->CurrentChannel()), "a.mp3");
    EXPECT_EQ(trackChanges, 1);
  }
}

TEST_F(PlayerEngineTest, TrackEndPlaysTheNextEntryAndWraps) {
  Load("a.mp3\nb.xm");
  engine_->OpenAndPlay();
  // 10000 ms reaches a's length, so the fake ends it. Delivering the callback moves to b and
  // reports b's kind, Module.
  audio_.AdvanceMs(10000);
  audio_.DeliverCallbacks();
  EXPECT_EQ(PlayingPath(), "b.xm");
  EXPECT_EQ(trackChanges_, std::vector<TrackKind>{TrackKind::Module});
  // b's end wraps back to a and reports Stream, with a single channel open throughout.
  EndTrack();
  EXPECT_EQ(PlayingPath(), "a.mp3");
  EXPECT_EQ(trackChanges_, (std::vector<TrackKind>{TrackKind::Module, TrackKind::Stream}));
  EXPECT_EQ(audio_.OpenChannels().size(), 1u);
}

TEST_F(PlayerEngineTest, RingOfOneReplaysFromTheStart) {
  Load("a.mp3");
  engine_->OpenAndPlay();
  const TrackId first = engine_->CurrentChannel();
  audio_.AdvanceMs(10000);
  audio_.DeliverCallbacks();
  // A ring of one reopens its only entry on a new channel id, starting at 0, and fires the hook
  // once.
  EXPECT_NE(engine_->CurrentChannel(), first);
  EXPECT_EQ(PlayingPath(), "a.mp3");
  EXPECT_DOUBLE_EQ(engine_->GetPositionMs(), 0.0);
  EXPECT_EQ(trackChanges_.size(), 1u);
}

TEST_F(PlayerEngineTest, TrackEndSkipsMissingFilesAndReportsTheEntryThatPlays) {
  Load("a.mp3\ngone.mp3\nmissing.xm\nd.it");
  engine_->OpenAndPlay();
  // From a the end skips gone.mp3 and missing.xm and plays d.it. The hook reports only d's Module,
  // and the silence hook stays quiet.
  EndTrack();
  EXPECT_EQ(CurrentPath(), "d.it");
  EXPECT_EQ(PlayingPath(), "d.it");
  EXPECT_EQ(trackChanges_, std::vector<TrackKind>{TrackKind::Module});
  EXPECT_EQ(fellSilent_, 0);
}

TEST_F(PlayerEngineTest, TrackEndTriesEachEntryOnceThenFallsSilent) {
  Load("a.mp3\ngone.mp3\nmissing.xm");
  engine_->OpenAndPlay();
  audio_.AddFile("a.mp3", FileKind::Stream, 10.0, /*openable=*/false);  // deleted while playing
  audio_.ClearCalls();
  // The end tries gone.mp3, missing.xm and then a.mp3, which now fails too: three opens in all.
  EndTrack();

  EXPECT_EQ(audio_.Count("OpenStream") + audio_.Count("OpenModule"), 3u) << "one lap";
  EXPECT_EQ(CurrentPath(), "a.mp3") << "back on the entry that ended";
  EXPECT_EQ(engine_->CurrentChannel(), TrackId{});
  EXPECT_EQ(PlayingPath(), "(silent)");
  EXPECT_TRUE(audio_.OpenChannels().empty());
  EXPECT_TRUE(trackChanges_.empty()) << "nothing new plays";
  EXPECT_EQ(fellSilent_, 1) << "the silence is announced once";
}

TEST_F(PlayerEngineTest, AnEndedTrackAdvancesOnceWhateverTheCallbacks) {
  Load("a.mp3\nb.xm\nc.ogg");
  engine_->OpenAndPlay();
  const TrackId ended = engine_->CurrentChannel();
  audio_.EndChannel(ended);
  // The first report advances to b. The second report of the same end changes nothing further:
  // still b and a single hook call.
  engine_->OnTrackEnd(ended);
  engine_->OnTrackEnd(ended);  // a second report of the same end
  EXPECT_EQ(CurrentPath(), "b.xm");
  EXPECT_EQ(trackChanges_.size(), 1u);
}

TEST_F(PlayerEngineTest, EndReportedAfterTheUserMovedOnIsIgnored) {
  Load("a.mp3\nb.xm\nc.ogg");
  engine_->OpenAndPlay();
  // a's callback stays queued until DeliverCallbacks, so the step to b happens first and the late
  // end report must not move on again.
  audio_.AdvanceMs(10000);  // a ends; its callback is queued
  engine_->Next();          // ...while the user already steps to b
  audio_.DeliverCallbacks();
  EXPECT_EQ(PlayingPath(), "b.xm");
  EXPECT_TRUE(trackChanges_.empty());
}

TEST_F(PlayerEngineTest, PlayPressedBetweenAnEndAndItsCallbackRestartsWithoutLeaking) {
  Load("a.mp3\nb.xm");
  engine_->OpenAndPlay();
  audio_.AdvanceMs(10000);
  // Play after a's end but before its callback restarts a. The delivered end then leaves a playing
  // from 0, with one channel open and no hook call.
  EXPECT_EQ(engine_->OpenAndPlay(), OpenResult::Playing);
  audio_.DeliverCallbacks();
  EXPECT_EQ(PlayingPath(), "a.mp3");
  EXPECT_DOUBLE_EQ(engine_->GetPositionMs(), 0.0);
  EXPECT_EQ(audio_.OpenChannels().size(), 1u) << "the ended channel is freed, not left open";
  EXPECT_TRUE(trackChanges_.empty());
}

// The decoder reaches a track's end well before it is heard: the next entry
// that opens is opened then, with the same lap, and queued to follow; it
// becomes the current entry (labels, tooltip, track-changed hook) only when
// the end is heard, and is not opened again.
TEST_F(PlayerEngineTest, NextEntryIsOpenedAtTheDecodedEndAndBecomesCurrentWhenTheEndIsHeard) {
  Load("a.mp3\ngone.mp3\nb.xm\nc.ogg");
  engine_->OpenAndPlay();
  engine_->SetVolume(0.5f);
  const TrackId a = engine_->CurrentChannel();
  audio_.ClearCalls();
  // The decoded end of a opens entries going forward: gone.mp3 fails and b.xm opens, queued behind
  // a at the current volume 0.5.
  audio_.DecodeToEnd(a);
  audio_.DeliverCallbacks();
  EXPECT_EQ(OpenedPaths(), (std::vector<std::string>{"gone.mp3", "b.xm"}));
  const std::vector<TrackId> open = audio_.OpenChannels();
  ASSERT_EQ(open.size(), 2u);
  // Of the two open channels, b is whichever one is not a.
  const TrackId b = open[0] == a ? open[1] : open[0];
  EXPECT_EQ(audio_.FollowedBy(b), a);
  EXPECT_EQ(audio_.VolumeOf(b), 0.5f);
  EXPECT_EQ(CurrentPath(), "a.mp3") << "nothing changes before the end is heard";
  EXPECT_EQ(engine_->CurrentChannel(), a);
  EXPECT_TRUE(trackChanges_.empty());
  engine_->SetVolume(0.25f);
  EXPECT_EQ(audio_.VolumeOf(b), 0.25f) << "the queued track follows the knob";

  // When a's end is heard, the queued b becomes current without a new open, the hook reports
  // Module, and only b stays open.
  EndTrack();
  EXPECT_EQ(CurrentPath(), "b.xm");
  EXPECT_EQ(engine_->CurrentChannel(), b);
  EXPECT_EQ(PlayingPath(), "b.xm");
  EXPECT_EQ(trackChanges_, std::vector<TrackKind>{TrackKind::Module});
  EXPECT_EQ(OpenedPaths().size(), 2u) << "not opened a second time";
  EXPECT_EQ(audio_.OpenChannels(), std::vector<TrackId>{b});
  // The new track ends the same way, once.
  audio_.DecodeToEnd(b);
  audio_.DeliverCallbacks();
  EndTrack();
  EXPECT_EQ(CurrentPath(), "c.ogg");
  EXPECT_EQ(trackChanges_, (std::vector<TrackKind>{TrackKind::Module, TrackKind::Stream}));
  EXPECT_EQ(audio_.OpenChannels().size(), 1u);
  EXPECT_EQ(audio_.DoubleFrees(), 0);
}

// A pause or seek between the early open and the end acts on the track still
// heard, and the queued one waits for its end; a step or the fade lets the
// queued one go, and its own lap (or none) decides what plays, as before.
TEST_F(PlayerEngineTest, PauseSeekStepAndFadeBetweenTheEarlyOpenAndTheEndAreHonoured) {
  // A fatal assertion inside this lambda leaves only the lambda. The test continues past a failed
  // queueing.
  const auto queueNext = [this] {
    audio_.DecodeToEnd(engine_->CurrentChannel());
    audio_.DeliverCallbacks();
    ASSERT_EQ(audio_.OpenChannels().size(), 2u);
  };
  Load("a.mp3\nb.xm\nc.ogg");
  engine_->OpenAndPlay();
  const TrackId a = engine_->CurrentChannel();
  queueNext();
  engine_->Pause();
  // Paused with b queued, 20000 ms passes. Nothing is heard and a stays current.
  audio_.AdvanceMs(20000);
  EXPECT_EQ(PlayingPath(), "(silent)") << "paused, and the queued track waits";
  EXPECT_EQ(CurrentPath(), "a.mp3");
  // Seeking to 9000 ms in the 10000 ms track leaves 1000 ms, so the advance below ends a and makes
  // b current on a new channel.
  ASSERT_TRUE(engine_->SeekMs(9000.0));
  engine_->OpenAndPlay();
  EXPECT_EQ(PlayingPath(), "a.mp3");
  audio_.AdvanceMs(1000);  // the rest of a
  audio_.DeliverCallbacks();
  EXPECT_EQ(CurrentPath(), "b.xm");
  EXPECT_NE(engine_->CurrentChannel(), a);
  EXPECT_EQ(trackChanges_.size(), 1u);

  // Next: the queued c is freed, and the step's own lap plays c.
  queueNext();
  audio_.ClearCalls();
  // The step releases the queued c and opens c itself, so this step's only open is c.ogg.
  ASSERT_TRUE(engine_->Next());
  EXPECT_EQ(PlayingPath(), "c.ogg");
  EXPECT_EQ(OpenedPaths(), std::vector<std::string>{"c.ogg"});
  EXPECT_EQ(audio_.OpenChannels().size(), 1u);
  EXPECT_EQ(trackChanges_.size(), 1u) << "a step reports nothing through the hook";

  // The fade: the queued a is freed and the end advances nothing.
  queueNext();
  // FadeStop releases the queued a, leaving only c's channel. c's end afterwards moves nothing.
  engine_->FadeStop();
  EXPECT_EQ(audio_.OpenChannels().size(), 1u);
  EndTrack();
  EXPECT_EQ(CurrentPath(), "c.ogg");
  EXPECT_EQ(audio_.DoubleFrees(), 0);
}

// A queued track so short that it ended before the end of the one before was
// reported: made current, it moves the lap on at once, exactly once.
TEST_F(PlayerEngineTest, AQueuedTrackThatEndedBeforeItWasMadeCurrentMovesOn) {
  Load("a.mp3\nb.xm\nc.ogg");
  engine_->OpenAndPlay();
  const TrackId a = engine_->CurrentChannel();
  audio_.DecodeToEnd(a);
  audio_.DeliverCallbacks();
  const std::vector<TrackId> open = audio_.OpenChannels();
  ASSERT_EQ(open.size(), 2u);
  const TrackId b = open[0] == a ? open[1] : open[0];
  // a ends and b ends before either callback runs. b is made current and its own end moves
  // straight on to c, and the hook reports only c's Stream.
  audio_.EndChannel(a);  // b starts...
  audio_.EndChannel(b);  // ...and ends, before a's end is reported
  audio_.DeliverCallbacks();
  EXPECT_EQ(CurrentPath(), "c.ogg");
  EXPECT_EQ(PlayingPath(), "c.ogg");
  EXPECT_EQ(audio_.OpenChannels().size(), 1u);
  EXPECT_EQ(trackChanges_, std::vector<TrackKind>{TrackKind::Stream});
}

// A decoded-end report for a channel the user already left, or a second one,
// opens nothing.
TEST_F(PlayerEngineTest, StaleOrRepeatedDecodedEndsOpenNothing) {
  Load("a.mp3\nb.xm\nc.ogg");
  engine_->OpenAndPlay();
  const TrackId a = engine_->CurrentChannel();
  // Called directly: the first report queues b, the repeat opens nothing, and after Next a report
  // for the left channel a opens nothing either.
  engine_->OnDecodedEnd(a);
  audio_.ClearCalls();
  engine_->OnDecodedEnd(a);
  EXPECT_TRUE(OpenedPaths().empty()) << "queued already";
  ASSERT_TRUE(engine_->Next());
  audio_.ClearCalls();
  engine_->OnDecodedEnd(a);
  EXPECT_TRUE(OpenedPaths().empty()) << "a was left";
  EXPECT_EQ(audio_.OpenChannels().size(), 1u);
}

TEST_F(PlayerEngineTest, SpectrumIsTheLibraryFftTimesFourWhilePlaying) {
  // Bin i holds 0.001 × i + 0.3, so bin 0 is 0.3 and is expected as 1.2 in each of the two reads.
  std::array<float, kFftBins> fft{};
  for (int i = 0; i < kFftBins; ++i) {
    fft[i] = 0.001f * static_cast<float>(i) + 0.3f;
  }
  audio_.SetFft(fft);
  Load("a.mp3");
  engine_->OpenAndPlay();

  for (int read = 0; read < 2; ++read) {  // the gain never compounds
    const SpectrumRead spectrum = engine_->ReadSpectrum();
    EXPECT_EQ(spectrum.result, AudioError::Ok);
    for (int i = 0; i < kFftBins; ++i) {
      ASSERT_EQ(spectrum.frame[i], fft[i] * 4.0f) << i;
    }
  }
}

TEST_F(PlayerEngineTest, SpectrumIsSilentUnlessPlaying) {
  std::array<float, kFftBins> loud{};
  loud.fill(1.0f);
  audio_.SetFft(loud);
  // Silent means every bin is exactly 0.
  const auto isSilent = [](SpectrumFrame frame) {
    return std::all_of(frame.begin(), frame.end(), [](float v) { return v == 0.0f; });
  };
  EXPECT_TRUE(isSilent(engine_->ReadSpectrum().frame)) << "nothing open";

  Load("a.mp3");
  engine_->OpenAndPlay();
  EXPECT_FALSE(isSilent(engine_->ReadSpectrum().frame));
  // Paused or stalled, the frame is all zeros but the result stays Ok.
  engine_->Pause();
  const SpectrumRead paused = engine_->ReadSpectrum();
  EXPECT_TRUE(isSilent(paused.frame));
  EXPECT_EQ(paused.result, AudioError::Ok);

  engine_->OpenAndPlay();
  ASSERT_FALSE(isSilent(engine_->ReadSpectrum().frame));
  audio_.Stall(engine_->CurrentChannel());
  const SpectrumRead stalled = engine_->ReadSpectrum();
  EXPECT_TRUE(isSilent(stalled.frame));
  EXPECT_EQ(stalled.result, AudioError::Ok);

  engine_->OpenAndPlay();
  // The library's error is passed through as the result, and the frame is still zeroed.
  audio_.FailFft(AudioError::Unknown);
  const SpectrumRead failed = engine_->ReadSpectrum();
  EXPECT_EQ(failed.result, AudioError::Unknown);
  EXPECT_TRUE(isSilent(failed.frame));
}

TEST_F(PlayerEngineTest, DestroyFreesTheLibraryAndEndsEveryOperation) {
  Load("a.mp3\nb.xm");
  engine_->OpenAndPlay();
  const TrackId channel = engine_->CurrentChannel();
  // Destroy frees the library once and empties the ring. Every later call, including a second
  // Destroy and the engine's destruction, adds no library call.
  engine_->Destroy();
  EXPECT_EQ(audio_.Count("Free"), 1u);
  EXPECT_EQ(engine_->Current(), nullptr);
  EXPECT_EQ(engine_->First(), nullptr);
  const std::size_t callsAtDestroy = audio_.Calls().size();

  EXPECT_EQ(engine_->OpenAndPlay(), OpenResult::NoEntry);
  EXPECT_FALSE(engine_->Next());
  EXPECT_FALSE(engine_->Previous());
  EXPECT_FALSE(engine_->IsPlaying());
  EXPECT_FALSE(engine_->SeekMs(0.0));
  engine_->SetVolume(0.3f);
  engine_->Pause();
  engine_->FadeStop();
  engine_->OnTrackEnd(channel);
  engine_->ReadSpectrum();
  engine_->Destroy();
  engine_.reset();
  EXPECT_EQ(audio_.Calls().size(), callsAtDestroy) << "no library call after Destroy";
  EXPECT_TRUE(trackChanges_.empty());
}

TEST_F(PlayerEngineTest, AdoptingAnEmptyPlaylistReleasesTheRingAndItsChannel) {
  Load("a.mp3\nb.xm");
  engine_->OpenAndPlay();
  // Adopting an empty playlist clears the current and first entries and releases the playing
  // channel, so play has no entry afterwards.
  engine_->AdoptPlaylist(Playlist());
  EXPECT_EQ(engine_->Current(), nullptr);
  EXPECT_EQ(engine_->First(), nullptr);
  EXPECT_TRUE(audio_.OpenChannels().empty());
  EXPECT_EQ(engine_->OpenAndPlay(), OpenResult::NoEntry);
}

}  // namespace
}  // namespace moxvale::playback
