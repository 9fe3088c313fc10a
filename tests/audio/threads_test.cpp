// End-of-track callbacks and calls from several threads at once. Frames are
// pulled by hand; the callback thread is waited for with a bounded wait.

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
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
  std::vector<TrackId> ended;
  std::vector<std::thread::id> threads;
  std::vector<int> tags;
  std::function<void(TrackId)> action;  // run inside the callback

  // The callback to register: it records each call.
  TrackCallback Callback() {
    return [this](TrackId channel) { Record(channel, 0); };
  }

  void Record(TrackId channel, int tag) {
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
  // The tracks, owned as the engine owns them: under a mutex the callback
  // takes too.
  std::mutex owner;
  Track first = Opened(rig.library.OpenStream(path_));
  const TrackId firstId = first.id();
  Track next;
  const auto stateOf = [&](const Track& track) {
    const std::lock_guard lock(owner);
    return rig.library.State(track);
  };
  Recorder recorder;
  recorder.action = [&](TrackId ended) {
    const std::lock_guard lock(owner);
    EXPECT_EQ(ended, first.id());
    first.Reset();
    next = Opened(rig.library.OpenStream(path_));
    EXPECT_TRUE(rig.library.Play(next, true));
  };
  ASSERT_TRUE(rig.library.SetEndSync(first, recorder.Callback()));
  ASSERT_TRUE(rig.library.Play(first, true));

  rig.Pull(kFrames);       // every frame mixed
  rig.Pull(kLatency - 1);  // all but the last heard
  EXPECT_EQ(stateOf(first), ChannelState::Playing);
  rig.Pull(1);                      // the pass that notices nothing yet
  EXPECT_EQ(recorder.Count(), 0u);  // the last frame is heard only now
  EXPECT_EQ(stateOf(first), ChannelState::Stopped);
  rig.Pull(1);  // the next pass queues the callback
  ASSERT_TRUE(recorder.WaitFor(1));
  rig.Pull(8192);
  EXPECT_EQ(recorder.Count(), 1u);
  EXPECT_NE(recorder.threads[0], std::this_thread::get_id());
  EXPECT_EQ(recorder.ended[0], firstId);
  const std::lock_guard lock(owner);
  EXPECT_FALSE(first) << "freed by the callback";
  ASSERT_TRUE(next);
  EXPECT_NE(next.id(), firstId);
  EXPECT_EQ(rig.library.State(next), ChannelState::Stopped);  // it played its 3,000 frames
}

// Setting the sync again replaces it: however often it is set, one end gives
// one callback, to the last registration.
TEST_F(AudioThreadsTest, SettingTheSyncAgainReplacesIt) {
  Rig rig;
  ASSERT_TRUE(rig.library.Init());
  Track channel = Opened(rig.library.OpenStream(path_));
  Recorder earlier;
  Recorder latest;
  ASSERT_TRUE(rig.library.SetEndSync(channel, earlier.Callback()));
  ASSERT_TRUE(rig.library.Play(channel, true));
  rig.Pull(1000);
  ASSERT_TRUE(rig.library.Pause(channel));
  ASSERT_TRUE(rig.library.SetEndSync(channel, latest.Callback()));
  ASSERT_TRUE(rig.library.SetEndSync(channel, latest.Callback()));
  ASSERT_TRUE(rig.library.Play(channel, false));
  rig.Pull(kFrames + 2048);
  ASSERT_TRUE(latest.WaitFor(1));
  // A later track end on the same channel needs a new registration.
  ASSERT_TRUE(rig.library.Play(channel, true));
  rig.Pull(kFrames + 2048);
  ASSERT_TRUE(rig.library.SetEndSync(channel, latest.Callback()));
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
  Track blocker = Opened(rig.library.OpenStream(path_));
  Track dropped = Opened(rig.library.OpenStream(path_));
  Track witness = Opened(rig.library.OpenStream(path_));

  std::mutex gate;
  std::unique_lock gateLock(gate);
  Recorder blocking;
  blocking.action = [&](TrackId) { const std::lock_guard wait(gate); };  // holds the callback thread
  Recorder recorder;
  ASSERT_TRUE(rig.library.SetEndSync(blocker, blocking.Callback()));
  ASSERT_TRUE(rig.library.SetEndSync(dropped, recorder.Callback()));
  ASSERT_TRUE(rig.library.SetEndSync(witness, recorder.Callback()));

  ASSERT_TRUE(rig.library.Play(blocker, true));
  rig.Pull(kFrames + 1024);  // the blocker's callback starts and waits at the gate
  ASSERT_TRUE(rig.library.Play(dropped, true));
  rig.Pull(kFrames + 1024);  // queued behind it
  dropped.Reset();
  ASSERT_TRUE(rig.library.Play(witness, true));
  rig.Pull(kFrames + 1024);  // queued after the dropped one
  gateLock.unlock();

  ASSERT_TRUE(recorder.WaitFor(1));
  ASSERT_TRUE(blocking.WaitFor(1));
  rig.library.Free();  // joins the callback thread: nothing is left to run
  ASSERT_EQ(recorder.Count(), 1u);
  EXPECT_EQ(recorder.ended[0], witness.id());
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
    // Each end frees the ended track and opens the next short stream, as
    // the engine does; only the callback thread touches `playing` once it
    // has started.
    Track playing = Opened(rig.library.OpenStream(path_));
    recorder.action = [&](TrackId ended) {
      EXPECT_EQ(ended, playing.id());
      // Once Free has begun, the open fails (NoDevice) and nothing follows.
      Result<Track> opened = rig.library.OpenStream(path_);
      playing = opened ? std::move(*opened) : Track{};
      (void)rig.library.SetEndSync(playing, recorder.Callback());
      (void)rig.library.Play(playing, true);
    };
    ASSERT_TRUE(rig.library.SetEndSync(playing, recorder.Callback()));
    ASSERT_TRUE(rig.library.Play(playing, true));
    Track music = Opened(rig.library.OpenStream(longPath));
    ASSERT_TRUE(rig.library.Play(music, true));

    std::atomic<bool> done{false};
    std::thread mixer([&] {
      while (!done) {
        rig.Pull(512);
      }
    });
    std::array<float, kFftBins> bins{};
    for (int i = 0; i < 300; ++i) {
      (void)rig.library.SetPosition(music, Frames{i * 257 % 90000});
      (void)rig.library.SlideVolume(music, (i % 2) ? 0.2f : 1.0f, std::chrono::milliseconds(5));
      (void)rig.library.GetFft(music, bins);
      EXPECT_GE(FramesOf(rig.library.Position(music)), 0);
      if (i % 50 == 0) {
        (void)rig.library.Pause(music);
        (void)rig.library.Play(music, false);
      }
    }
    EXPECT_TRUE(recorder.WaitFor(3));
    done = true;
    mixer.join();
    rig.library.Free();
    EXPECT_EQ(rig.library.State(music), ChannelState::Stopped);
    EXPECT_EQ(ErrorOf(rig.library.Play(music, true)), AudioError::BadHandle) << "Free closed it";
  }
}

// The decoded-end callback comes once, on the callback thread, when the
// decoder has reached the channel's end: at once for a track decoded whole
// when it opened, and for a longer one when the decoding thread gets there,
// well before the end is heard.
TEST_F(AudioThreadsTest, DecodedEndIsToldOnceWhenTheDecoderGetsThere) {
  constexpr std::int64_t kLatency = 2048;
  Rig rig(kLatency);
  ASSERT_TRUE(rig.library.Init());
  Track shortOne = Opened(rig.library.OpenStream(path_));
  Recorder decoded;
  Recorder ended;
  ASSERT_TRUE(rig.library.SetEndSync(shortOne, ended.Callback()));
  ASSERT_TRUE(rig.library.SetDecodedEndSync(shortOne, decoded.Callback()));
  ASSERT_TRUE(decoded.WaitFor(1));
  EXPECT_NE(decoded.threads[0], std::this_thread::get_id());
  ASSERT_TRUE(rig.library.Play(shortOne, true));
  rig.Pull(kFrames + kLatency + 1);
  ASSERT_TRUE(ended.WaitFor(1));
  EXPECT_EQ(decoded.Count(), 1u);

  const std::string longPath = dir_.File("long.wav");
  constexpr std::int64_t kLongFrames = 100000;
  WriteSound(longPath, kWavFloat, 44100, 2, kLongFrames, [](std::int64_t, int) { return 0.25f; });
  Track longOne = Opened(rig.library.OpenStream(longPath));
  Recorder decodedLong;
  ASSERT_TRUE(rig.library.SetDecodedEndSync(longOne, decodedLong.Callback()));
  ASSERT_TRUE(rig.library.Play(longOne, true));
  rig.Pull(kLongFrames / 2);
  EXPECT_EQ(decodedLong.Count(), 0u) << "the decoder is not there yet";
  rig.Pull(kLongFrames / 2 - 10000);  // 10,000 frames before the end is even mixed
  ASSERT_TRUE(decodedLong.WaitFor(1));
  EXPECT_EQ(rig.library.State(longOne), ChannelState::Playing);
  rig.Pull(kLongFrames);
  EXPECT_EQ(decodedLong.Count(), 1u);
}

// A source whose read blocks once it reaches `stallAt`, until the test
// releases it (or ten seconds pass, so a call that waited for it fails its
// time check instead of hanging). Frame i is (i + 1) / 2^20 on both sides:
// never silent, and each frame its own.
class StallingDecoder final : public Decoder {
 public:
  StallingDecoder(std::int64_t length, std::int64_t stallAt) : Decoder(length), stallAt_(stallAt) {}

  static float Value(std::int64_t frame) { return static_cast<float>(frame + 1) / 1048576.0f; }

  bool WaitUntilStalled() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return stalled_; });
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::size_t Render(float* out, std::size_t frames) override {
    if (next_ == stallAt_) {
      std::unique_lock lock(mutex_);
      stalled_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
    }
    const std::int64_t limit = next_ < stallAt_ ? stallAt_ : std::numeric_limits<std::int64_t>::max();
    const auto count =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(frames), limit - next_));
    for (std::size_t i = 0; i < count; ++i) {
      out[2 * i] = out[2 * i + 1] = Value(next_ + static_cast<std::int64_t>(i));
    }
    next_ += static_cast<std::int64_t>(count);
    return count;
  }
  bool SeekSource(std::int64_t frame) override {
    next_ = frame;
    return true;
  }

  const std::int64_t stallAt_;
  std::int64_t next_ = 0;  // the decoding thread's alone
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stalled_ = false;
  bool released_ = false;
};

// A read that stalls holds up neither the mixer nor any caller: the channel
// plays what was decoded ahead, then silence (said once on stderr), and goes
// on from the next frame once the read returns: no frame lost or repeated.
TEST_F(AudioThreadsTest, AStalledReadBlocksNeitherTheMixerNorTheCallers) {
  // A server buffer of 4,096 frames that gives back all but 256. Once the
  // read stalls, frames are pulled as a real output pulls them, without
  // waiting for the decoder.
  constexpr std::int64_t kLatency = 4096;
  Rig rig(kLatency, true, 256);
  ASSERT_TRUE(rig.library.Init());
  // The channel opens with its first 16,384 frames decoded; the next read
  // stalls 2,048 frames further on.
  constexpr std::int64_t kDecodedBeforeStall = 16384;
  auto owned = std::make_unique<StallingDecoder>(10 * kDeviceRate, kDecodedBeforeStall + 2048);
  StallingDecoder& source = *owned;
  ::testing::internal::CaptureStderr();
  Track channel = Opened(rig.library.AddChannel(std::move(owned), "stalling source"));
  ASSERT_TRUE(channel);
  ASSERT_TRUE(rig.library.Play(channel, true));

  std::vector<float> heard = rig.Pull(4096);  // room for the decoding thread, which reads on and stalls
  ASSERT_TRUE(source.WaitUntilStalled());
  rig.output->SetWaitsForDecoding(false);

  using Clock = std::chrono::steady_clock;
  const auto timed = [](auto&& call) {
    const Clock::time_point start = Clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  constexpr std::int64_t kPromptMs = 100;
  std::vector<float> out;
  EXPECT_LT(timed([&] { out = rig.Pull(16384); }), kPromptMs);
  heard.insert(heard.end(), out.begin(), out.end());
  std::array<float, kFftBins> bins{};
  EXPECT_LT(timed([&] {
              EXPECT_EQ(rig.library.State(channel), ChannelState::Stalled);
              EXPECT_EQ(FramesOf(rig.library.Position(channel)), kDecodedBeforeStall);
              EXPECT_TRUE(rig.library.GetFft(channel, bins));
              EXPECT_TRUE(rig.library.SetVolume(channel, 1.0f));
              EXPECT_TRUE(rig.library.Pause(channel));
              EXPECT_TRUE(rig.library.Play(channel, false));
            }),
            kPromptMs);

  // The read returns: the channel goes on from the frame after the last one played.
  source.Release();
  rig.output->SetWaitsForDecoding(true);
  out = rig.Pull(8192);
  heard.insert(heard.end(), out.begin(), out.end());

  std::int64_t next = 0;
  std::int64_t silent = 0;
  for (std::size_t i = 0; i < heard.size(); i += 2) {
    if (heard[i] == 0.0f) {
      ++silent;
      continue;
    }
    ASSERT_EQ(heard[i], StallingDecoder::Value(next)) << "frame " << i / 2;
    ++next;
  }
  // Decoded ahead, then silence from the stall until the read returned.
  EXPECT_EQ(next, static_cast<std::int64_t>(heard.size() / 2) - silent);
  EXPECT_EQ(silent, 4096);
  EXPECT_EQ(heard[2 * kDecodedBeforeStall], 0.0f);
  EXPECT_EQ(rig.library.State(channel), ChannelState::Playing);

  rig.library.Free();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  const std::string line = "moxvale2: stalling source: the file is not read in time; silence until it is\n";
  EXPECT_NE(errors.find(line), std::string::npos) << errors;
  EXPECT_EQ(errors.find("moxvale2:", errors.find(line) + 1), std::string::npos) << errors;
}

// A seek made while a read stalls answers at once; the read that returns late
// belongs to the old place and is dropped, and the channel goes on from the
// frame sought.
TEST_F(AudioThreadsTest, ASeekDuringAStalledReadIsHeardOnceTheReadReturns) {
  Rig rig(0, true, -1, /*waitForDecoding=*/false);
  ASSERT_TRUE(rig.library.Init());
  auto owned = std::make_unique<StallingDecoder>(10 * kDeviceRate, 16384 + 1000);
  StallingDecoder& source = *owned;
  ::testing::internal::CaptureStderr();
  Track channel = Opened(rig.library.AddChannel(std::move(owned), "stalling source"));
  ASSERT_TRUE(rig.library.Play(channel, true));
  rig.Pull(8192);
  ASSERT_TRUE(source.WaitUntilStalled());

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(rig.library.SetPosition(channel, Frames{100000}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(FramesOf(rig.library.Position(channel)), 100000);
  source.Release();
  rig.output->SetWaitsForDecoding(true);
  const std::vector<float> out = rig.Pull(4096);
  for (std::int64_t i = 0; i < 4096; ++i) {
    ASSERT_EQ(out[static_cast<std::size_t>(2 * i)], StallingDecoder::Value(100000 + i)) << i;
  }
  rig.library.Free();
  ::testing::internal::GetCapturedStderr();
}

// Each call answers its own error, whatever other threads do meanwhile.
TEST_F(AudioThreadsTest, EachCallAnswersItsOwnError) {
  Rig rig;
  ASSERT_TRUE(rig.library.Init());
  const Outcome failed = rig.library.Play(Track{}, true);
  Result<Track> opened = Failure(AudioError::Unknown);
  std::thread([&] { opened = rig.library.OpenStream(path_); }).join();
  EXPECT_TRUE(opened);
  EXPECT_EQ(ErrorOf(failed), AudioError::BadHandle);
}

}  // namespace
}  // namespace moxvale::playback::audio::testing
