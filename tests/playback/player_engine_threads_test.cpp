// The engine under two threads: the user interface pressing buttons while
// tracks end and their callbacks arrive on the library's callback thread.
// Meant to run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_audio_library.h"
#include "player_engine.h"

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
  auto engine = CreatePlayerEngine(audio, [&](TrackKind) { ++trackChanges; });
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
  audio.WaitForCallbacks();

  std::map<Channel, std::string> pathOf;
  std::multiset<Channel> freed;
  for (const auto& call : audio.Calls()) {
    if (call.op == "OpenStream" || call.op == "OpenModule") {
      pathOf[call.channel] = call.path;
    } else if (call.op == "FreeChannel") {
      freed.insert(call.channel);
    }
  }
  const std::vector<Channel> open = audio.OpenChannels();
  int advanced = 0;
  for (const auto& delivery : audio.Deliveries()) {
    SCOPED_TRACE(delivery.ended);
    if (delivery.openedPaths.empty()) {
      // Stale: the user had moved on and freed the ended channel.
      EXPECT_TRUE(delivery.freed.empty());
      EXPECT_EQ(freed.count(delivery.ended), 1u) << "an end that was still current was ignored";
    } else {
      ++advanced;
      EXPECT_EQ(delivery.freed, std::vector<Channel>{delivery.ended});
      ASSERT_EQ(delivery.openedPaths.size(), 1u);
      EXPECT_EQ(delivery.openedPaths[0], Successor(pathOf[delivery.ended]));
    }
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

// The callback is made to wait for the engine's mutex (held by FadeStop
// through its wait) right before Destroy runs, so Destroy meets a callback
// in flight that wants the mutex.
TEST(PlayerEngineThreads, DestroyIsSafeAgainstACallbackInFlight) {
  for (int round = 0; round < 100; ++round) {
    FakeAudioLibrary audio;
    AddRing(audio);
    audio.StartCallbackThread();
    std::atomic<bool> destroyed = false;
    std::atomic<int> lateChanges = 0;
    Channel fading = 0;
    auto engine = CreatePlayerEngine(
        audio, [&](TrackKind) { lateChanges += destroyed ? 1 : 0; },
        [&](std::chrono::milliseconds) {
          audio.EndChannel(fading);
          audio.WaitUntilDelivering();
        });
    engine->AdoptPlaylist(RingPlaylist());
    engine->OpenAndPlay();
    fading = engine->CurrentChannel();
    engine->FadeStop();
    engine->Destroy();
    destroyed = true;
    engine.reset();
    EXPECT_EQ(lateChanges, 0);
    EXPECT_TRUE(audio.OpenChannels().empty());
  }
}

}  // namespace
}  // namespace moxvale::playback
