// The engine under two threads: the user interface pressing buttons while
// tracks end and their callbacks arrive on the library's callback thread.
// Meant to run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "playback/player_engine.h"
#include "support/fake_audio_library.h"

namespace moxvale::playback {
namespace {

using test_support::FakeAudioLibrary;
using FileKind = FakeAudioLibrary::FileKind;

const std::vector<std::string> kRing = {"1.mp3", "2.xm", "3.ogg", "4.it", "5.wav", "6.mod"};

void AddRing(FakeAudioLibrary& audio) {
  for (std::size_t i = 0; i < kRing.size(); ++i) {
    audio.AddFile(kRing[i], i % 2 ? FileKind::Module : FileKind::Stream,
                  0.02 + 0.01 * static_cast<double>(i));
  }
}

Playlist RingPlaylist() {
  std::string text;
  for (const std::string& path : kRing) {
    text += path + "\n";
  }
  Playlist playlist;
  ParsePlaylist(text, playlist);
  return playlist;
}

std::string Successor(const std::string& path) {
  const auto it = std::find(kRing.begin(), kRing.end(), path);
  return kRing[static_cast<std::size_t>(it - kRing.begin() + 1) % kRing.size()];
}

TEST(PlayerEngineThreads, EveryEndedTrackAdvancesExactlyOnceWhileTheUserPresses) {
  FakeAudioLibrary audio;
  AddRing(audio);
  audio.StartCallbackThread(/*lateMs=*/10);
  std::atomic<int> trackChanges = 0;
  auto engine = std::make_unique<PlayerEngine>(audio, [&](TrackKind) { ++trackChanges; });
  engine->AdoptPlaylist(RingPlaylist());
  engine->OpenAndPlay();

  std::atomic<bool> pressing = true;
  std::thread clock([&] {
    while (pressing) {
      audio.AdvanceMs(5);
      std::this_thread::yield();
    }
  });
  std::mt19937 random(7);
  for (int press = 0; press < 2000; ++press) {
    switch (std::uniform_int_distribution(0, 7)(random)) {
      case 0:
        engine->Next();
        break;
      case 1:
        engine->Previous();
        break;
      case 2:
        engine->Pause();
        break;
      case 3:
        engine->OpenAndPlay();
        break;
      case 4:
        engine->ReadSpectrum();
        break;
      case 5:
        engine->GetLengthMs();
        break;
      default:
        engine->GetPositionMs();
        engine->IsPlaying();
        break;
    }
    // Let some virtual time pass, often enough for a track to end.
    const std::int64_t until = audio.NowMs() + std::uniform_int_distribution(0, 60)(random);
    while (audio.NowMs() < until) {
      std::this_thread::yield();
    }
  }
  pressing = false;
  clock.join();
  ASSERT_TRUE(audio.WaitForCallbacks());

  std::map<TrackId, std::string> pathOf;
  std::multiset<TrackId> freed;
  for (const auto& call : audio.Calls()) {
    if (call.op == "OpenStream" || call.op == "OpenModule") {
      pathOf[call.channel] = call.path;
    } else if (call.op == "Release") {
      freed.insert(call.channel);
    }
  }
  const std::vector<TrackId> open = audio.OpenChannels();
  int advanced = 0;
  for (const auto& delivery : audio.Deliveries()) {
    SCOPED_TRACE(delivery.ended.value());
    if (delivery.openedPaths.empty()) {
      // Stale: the user had moved on and freed the ended channel.
      EXPECT_TRUE(delivery.freed.empty());
      EXPECT_EQ(freed.count(delivery.ended), 1u) << "an end that was still current was ignored";
      continue;
    }
    ASSERT_EQ(delivery.openedPaths.size(), 1u);
    EXPECT_EQ(delivery.openedPaths[0], Successor(pathOf[delivery.ended]));
    ASSERT_FALSE(delivery.freed.empty());
    EXPECT_EQ(delivery.freed[0], delivery.ended);
    // One more free: the user moved on while the successor opened, and
    // the channel that lost goes at once.
    EXPECT_LE(delivery.freed.size(), 2u);
    advanced += delivery.freed.size() == 1 ? 1 : 0;
  }
  EXPECT_GT(advanced, 0) << "the test never let a track end";
  EXPECT_LT(static_cast<std::size_t>(advanced), audio.Deliveries().size()) << "no end arrived late";
  EXPECT_EQ(trackChanges, advanced);
  EXPECT_EQ(audio.DoubleFrees(), 0);
  ASSERT_LE(open.size(), 1u) << "channels leaked";
  if (!open.empty()) {
    EXPECT_EQ(open[0], engine->CurrentChannel());
  }
  engine->Destroy();
  EXPECT_TRUE(audio.OpenChannels().empty());
}

// A track ends during the fade and its callback runs on the library's thread
// while the fade goes on; Destroy follows: nothing starts after the fade
// began, and nothing is left open.
TEST(PlayerEngineThreads, NothingPlaysAfterTheFadeWhateverTheCallbackDoes) {
  for (int round = 0; round < 100; ++round) {
    FakeAudioLibrary audio;
    AddRing(audio);
    audio.StartCallbackThread();
    std::atomic<bool> destroyed = false;
    std::atomic<int> lateChanges = 0;
    TrackId fading;
    bool delivered = false;
    auto engine = std::make_unique<PlayerEngine>(
        audio, [&](TrackKind) { lateChanges += destroyed ? 1 : 0; },
        [&](std::chrono::milliseconds) {
          audio.EndChannel(fading);
          delivered = audio.WaitForCallbacks(std::chrono::seconds(2));
        });
    engine->AdoptPlaylist(RingPlaylist());
    engine->OpenAndPlay();
    fading = engine->CurrentChannel();
    engine->FadeStop();
    ASSERT_TRUE(delivered) << "the end's callback waited for the fade";
    ASSERT_EQ(audio.Deliveries().size(), 1u) << "the end of the faded track was never reported";
    engine->Destroy();
    destroyed = true;
    engine.reset();
    const auto calls = audio.Calls();
    const auto fade = std::ranges::find(calls, "SlideVolume", &FakeAudioLibrary::Call::op);
    ASSERT_NE(fade, calls.end());
    EXPECT_EQ(std::count_if(fade, calls.end(),
                            [](const auto& call) {
                              return call.op == "Play" || call.op == "OpenStream" || call.op == "OpenModule";
                            }),
              0);
    EXPECT_EQ(lateChanges, 0);
    EXPECT_TRUE(audio.OpenChannels().empty());
  }
}

// An engine playing the ring's first entry, its end callbacks delivered on
// the fake's own thread.
class PlayingEngine : public ::testing::Test {
 protected:
  PlayingEngine() {
    AddRing(audio_);
    audio_.StartCallbackThread();
    engine_->AdoptPlaylist(RingPlaylist());
    engine_->OpenAndPlay();
  }

  FakeAudioLibrary audio_;
  std::atomic<int> trackChanges_ = 0;
  std::unique_ptr<PlayerEngine> engine_ =
      std::make_unique<PlayerEngine>(audio_, [this](TrackKind) { ++trackChanges_; });
};

// Destroy while the callback thread waits for a file to open: the open it
// waited for is thrown away, and nothing plays or stays open.
TEST_F(PlayingEngine, DestroyDuringTheOpenOfTheNextTrackLeavesNothingBehind) {
  audio_.HoldOpens(std::chrono::milliseconds(100));
  audio_.EndChannel(engine_->CurrentChannel());
  ASSERT_TRUE(audio_.WaitUntilOpening());
  engine_->Destroy();
  EXPECT_TRUE(audio_.OpenChannels().empty());
  EXPECT_EQ(trackChanges_, 0);
}

// The user steps on while the next track still opens after an end: the step
// wins, the end's open is thrown away, and the music moved one entry on,
// not two.
TEST_F(PlayingEngine, AStepDuringTheOpenAfterAnEndWinsAndMovesOnOnce) {
  ASSERT_TRUE(engine_->IsPlaying());
  audio_.HoldOpens(std::chrono::seconds(5));
  audio_.EndChannel(engine_->CurrentChannel());
  ASSERT_TRUE(audio_.WaitUntilOpening());
  std::thread user([&] { engine_->Next(); });
  const bool bothOpening = audio_.WaitUntilOpening(2);
  audio_.ReleaseOpens();
  user.join();
  ASSERT_TRUE(bothOpening);
  ASSERT_TRUE(audio_.WaitForCallbacks());
  EXPECT_EQ(audio_.PathOf(engine_->CurrentChannel()), kRing[1]);
  EXPECT_TRUE(engine_->IsPlaying());
  EXPECT_EQ(audio_.OpenChannels().size(), 1u);
  EXPECT_EQ(trackChanges_, 0) << "the end's own change gave way";
}

// A slow disk: every open takes 500 ms. While one is under way, whichever
// operation made it, the user interface's reads answer at once.
TEST(PlayerEngineThreads, ReadsAnswerAtOnceWhileAFileOpensSlowly) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* name;
    bool playingBefore;
    std::function<void(PlayerEngine&, FakeAudioLibrary&)> slowOperation;
  };
  const Case cases[] = {
      {"track end", true, [](PlayerEngine& e, FakeAudioLibrary& a) { a.EndChannel(e.CurrentChannel()); }},
      {"next", true, [](PlayerEngine& e, FakeAudioLibrary&) { e.Next(); }},
      {"previous", true, [](PlayerEngine& e, FakeAudioLibrary&) { e.Previous(); }},
      {"play", false, [](PlayerEngine& e, FakeAudioLibrary&) { e.OpenAndPlay(); }},
      {"start", false, [](PlayerEngine& e, FakeAudioLibrary&) { e.PlayFirstPlayable(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAudioLibrary audio;
    AddRing(audio);
    audio.StartCallbackThread();
    auto engine = std::make_unique<PlayerEngine>(audio, nullptr);
    engine->AdoptPlaylist(RingPlaylist());
    if (c.playingBefore) {
      ASSERT_EQ(engine->OpenAndPlay(), OpenResult::Playing);
    }
    audio.HoldOpens(std::chrono::milliseconds(500));
    std::thread operation([&] { c.slowOperation(*engine, audio); });
    const bool opening = audio.WaitUntilOpening();
    const Clock::time_point start = Clock::now();
    engine->ReadSpectrum();
    const Clock::time_point spectrumRead = Clock::now();
    engine->GetPositionMs();
    const Clock::time_point positionRead = Clock::now();
    audio.ReleaseOpens();
    operation.join();
    ASSERT_TRUE(opening);
    ASSERT_TRUE(audio.WaitForCallbacks());

    const auto nanos = [](Clock::duration d) {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    };
    RecordProperty(std::string(c.name) + " ReadSpectrum ns", std::to_string(nanos(spectrumRead - start)));
    RecordProperty(std::string(c.name) + " GetPositionMs ns",
                   std::to_string(nanos(positionRead - spectrumRead)));
    EXPECT_LT(spectrumRead - start, std::chrono::milliseconds(50));
    EXPECT_LT(positionRead - spectrumRead, std::chrono::milliseconds(50));
    EXPECT_TRUE(engine->IsPlaying()) << "the slow open still ends in music";
  }
}

}  // namespace
}  // namespace moxvale::playback
