// End-of-track callbacks and calls from several threads at once. Frames are
// pulled by hand; the callback thread is waited for with a bounded wait.

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "audio/rig.h"

namespace moxvale::playback::audio::testing {
namespace {

constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// What the end callbacks saw, shared with the callback thread.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Channel> ended;
  std::vector<std::thread::id> threads;
  std::vector<int> tags;
  std::function<void(Channel)> action;  // run inside the callback

  static void Proc(Channel channel, void* user) { static_cast<Recorder*>(user)->Record(channel, 0); }

  void Record(Channel channel, int tag) {
    if (action) {
      action(channel);
    }
    const std::lock_guard lock(mutex);
    ended.push_back(channel);
    threads.push_back(std::this_thread::get_id());
    tags.push_back(tag);
    changed.notify_all();
  }

  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return ended.size() >= count; });
  }
  std::size_t Count() {
    const std::lock_guard lock(mutex);
    return ended.size();
  }
};

class AudioThreadsTest : public ::testing::Test {
 protected:
  AudioThreadsTest() {
    WriteSound(path_, kWavFloat, 44100, 2, kFrames, [](std::int64_t, int) { return 0.25f; });
  }

  static constexpr std::int64_t kFrames = 3000;
  TempDir dir_;
  std::string path_ = dir_.File("short.wav");
};

// The callback runs once, on neither the mixer's nor the caller's thread, only
// after the last frame was heard; inside it the engine's work (free the ended
// channel, open and play the next) must not deadlock.
TEST_F(AudioThreadsTest, EndCallbackRunsOnceAfterTheLastHeardFrameAndMayReenter) {
  constexpr std::int64_t kLatency = 2048;
  Rig rig(kLatency);
  ASSERT_TRUE(rig.library.Init());
  const Channel first = rig.library.OpenStream(path_);
  Recorder recorder;
  std::atomic<Channel> next{0};
  recorder.action = [&](Channel ended) {
    EXPECT_TRUE(rig.library.FreeChannel(ended));
    const Channel opened = rig.library.OpenStream(path_);
    EXPECT_TRUE(rig.library.Play(opened, true));
    next = opened;
  };
  ASSERT_TRUE(rig.library.SetEndSync(first, &Recorder::Proc, &recorder));
  ASSERT_TRUE(rig.library.Play(first, true));

  rig.Pull(kFrames);       // every frame mixed
  rig.Pull(kLatency - 1);  // all but the last heard
  EXPECT_EQ(rig.library.State(first), ChannelState::Playing);
  rig.Pull(1);                      // the pass that notices nothing yet
  EXPECT_EQ(recorder.Count(), 0u);  // the last frame is heard only now
  EXPECT_EQ(rig.library.State(first), ChannelState::Stopped);
  rig.Pull(1);  // the next pass queues the callback
  ASSERT_TRUE(recorder.WaitFor(1));
  rig.Pull(8192);
  EXPECT_EQ(recorder.Count(), 1u);
  EXPECT_NE(recorder.threads[0], std::this_thread::get_id());
  EXPECT_EQ(recorder.ended[0], first);
  EXPECT_EQ(rig.library.State(first), ChannelState::Stopped);
  EXPECT_EQ(rig.library.LastError(), AudioError::BadHandle);  // freed by the callback
  EXPECT_NE(next.load(), 0u);
  EXPECT_EQ(rig.library.State(next), ChannelState::Stopped);  // it played its 3,000 frames
}

// Setting the sync again replaces it: however often it is set, one end gives
// one callback, to the last registration.
TEST_F(AudioThreadsTest, SettingTheSyncAgainReplacesIt) {
  Rig rig;
  ASSERT_TRUE(rig.library.Init());
  const Channel channel = rig.library.OpenStream(path_);
  Recorder earlier;
  Recorder latest;
  ASSERT_TRUE(rig.library.SetEndSync(channel, &Recorder::Proc, &earlier));
  ASSERT_TRUE(rig.library.Play(channel, true));
  rig.Pull(1000);
  ASSERT_TRUE(rig.library.Pause(channel));
  ASSERT_TRUE(rig.library.SetEndSync(channel, &Recorder::Proc, &latest));
  ASSERT_TRUE(rig.library.SetEndSync(channel, &Recorder::Proc, &latest));
  ASSERT_TRUE(rig.library.Play(channel, false));
  rig.Pull(kFrames + 2048);
  ASSERT_TRUE(latest.WaitFor(1));
  // A later track end on the same channel needs a new registration.
  ASSERT_TRUE(rig.library.Play(channel, true));
  rig.Pull(kFrames + 2048);
  ASSERT_TRUE(rig.library.SetEndSync(channel, &Recorder::Proc, &latest));
  ASSERT_TRUE(rig.library.Play(channel, true));
  rig.Pull(kFrames + 2048);
  ASSERT_TRUE(latest.WaitFor(2));
  EXPECT_EQ(latest.Count(), 2u);
  EXPECT_EQ(earlier.Count(), 0u);
}

// A channel freed while its callback waits in the queue gets no callback.
TEST_F(AudioThreadsTest, FreedChannelsQueuedCallbackIsDropped) {
  Rig rig;
  ASSERT_TRUE(rig.library.Init());
  const Channel blocker = rig.library.OpenStream(path_);
  const Channel dropped = rig.library.OpenStream(path_);
  const Channel witness = rig.library.OpenStream(path_);

  std::mutex gate;
  std::unique_lock gateLock(gate);
  Recorder blocking;
  blocking.action = [&](Channel) { const std::lock_guard wait(gate); };  // holds the callback thread
  Recorder recorder;
  ASSERT_TRUE(rig.library.SetEndSync(blocker, &Recorder::Proc, &blocking));
  ASSERT_TRUE(rig.library.SetEndSync(dropped, &Recorder::Proc, &recorder));
  ASSERT_TRUE(rig.library.SetEndSync(witness, &Recorder::Proc, &recorder));

  ASSERT_TRUE(rig.library.Play(blocker, true));
  rig.Pull(kFrames + 1024);  // the blocker's callback starts and waits at the gate
  ASSERT_TRUE(rig.library.Play(dropped, true));
  rig.Pull(kFrames + 1024);  // queued behind it
  ASSERT_TRUE(rig.library.FreeChannel(dropped));
  ASSERT_TRUE(rig.library.Play(witness, true));
  rig.Pull(kFrames + 1024);  // queued after the dropped one
  gateLock.unlock();

  ASSERT_TRUE(recorder.WaitFor(1));
  ASSERT_TRUE(blocking.WaitFor(1));
  rig.library.Free();  // joins the callback thread: nothing is left to run
  ASSERT_EQ(recorder.Count(), 1u);
  EXPECT_EQ(recorder.ended[0], witness);
}

// The user-interface thread, the callback thread and the mixer all call in at
// once, on a device that plays what it is given and on a server buffer that
// gives frames back; run under ThreadSanitizer this shows the locking is
// sound.
TEST_F(AudioThreadsTest, CallsFromSeveralThreadsAtOnce) {
  for (const auto& [latency, margin] : {std::pair{1024, -1}, std::pair{8192, 256}}) {
    SCOPED_TRACE(latency);
    Rig rig(latency, true, margin);
    ASSERT_TRUE(rig.library.Init());
    const std::string longPath = dir_.File("long.wav");
    WriteSound(longPath, kWavFloat, 22050, 1, 100000, [](std::int64_t i, int) { return (i % 100) / 100.0f; });
    Recorder recorder;
    // Each end opens the next short stream, as the engine does.
    recorder.action = [&](Channel ended) {
      rig.library.FreeChannel(ended);
      const Channel opened = rig.library.OpenStream(path_);
      rig.library.SetEndSync(opened, &Recorder::Proc, &recorder);
      rig.library.Play(opened, true);
    };
    const Channel first = rig.library.OpenStream(path_);
    ASSERT_TRUE(rig.library.SetEndSync(first, &Recorder::Proc, &recorder));
    ASSERT_TRUE(rig.library.Play(first, true));
    const Channel music = rig.library.OpenStream(longPath);
    ASSERT_TRUE(rig.library.Play(music, true));

    std::atomic<bool> done{false};
    std::thread mixer([&] {
      while (!done) {
        rig.Pull(512);
      }
    });
    std::array<float, kFftBins> bins{};
    for (int i = 0; i < 300; ++i) {
      rig.library.SetPosition(music, (i * 257 % 90000) * kBytesPerFrame);
      rig.library.SlideVolume(music, (i % 2) ? 0.2f : 1.0f, 5);
      rig.library.GetFft(music, bins);
      EXPECT_GE(rig.library.Position(music), 0);
      if (i % 50 == 0) {
        rig.library.Pause(music);
        rig.library.Play(music, false);
      }
    }
    EXPECT_TRUE(recorder.WaitFor(3));
    done = true;
    mixer.join();
    rig.library.Free();
    EXPECT_EQ(rig.library.State(music), ChannelState::Stopped);
  }
}

TEST_F(AudioThreadsTest, LastErrorIsPerThread) {
  Rig rig;
  ASSERT_TRUE(rig.library.Init());
  EXPECT_FALSE(rig.library.Play(999999, true));
  AudioError other = AudioError::Unknown;
  std::thread([&] {
    const Channel channel = rig.library.OpenStream(path_);
    EXPECT_NE(channel, 0u);
    other = rig.library.LastError();
  }).join();
  EXPECT_EQ(other, AudioError::Ok);
  EXPECT_EQ(rig.library.LastError(), AudioError::BadHandle);
}

}  // namespace
}  // namespace moxvale::playback::audio::testing
