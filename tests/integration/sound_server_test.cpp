// The audio library on a private PulseAudio server: a stream whose every
// frame carries its own number (left = number / 2^20, right = 0.25) plays into
// a float null sink whose monitor is recorded, so the recording shows exactly
// which frames reached the sink, and when, against the library's own heard
// position.

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/fixtures.h"
#include "integration/program_fixture.h"
#include "playback/audio/decoder.h"
#include "playback/audio/mixing_audio_library.h"
#include "playback/audio/pulse_output.h"
#include "playback/player_engine.h"
#include "playback/playlist.h"

namespace moxvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using playback::ChannelState;
using playback::Frames;
using playback::PlayerEngine;
using playback::Track;
using playback::audio::MixingAudioLibrary;
using playback::audio::PulseOutput;
using testing::WaitUntil;

constexpr double kFrameScale = 1 << 20;
constexpr std::int64_t kFiftyMs = testing::kRate / 20;

// The recorded stereo frames as track frame numbers; nullopt where silent.
std::vector<std::optional<std::int64_t>> ReadNumbers(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::optional<std::int64_t>> numbers;
  for (float frame[2]; in.read(reinterpret_cast<char*>(frame), sizeof frame);) {
    numbers.push_back(frame[1] == 0.25f ? std::optional(std::llround(frame[0] * kFrameScale)) : std::nullopt);
  }
  return numbers;
}

std::int64_t RecordedFrames(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  return error ? 0 : static_cast<std::int64_t>(size / (2 * sizeof(float)));
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The ids of this process's threads.
std::set<std::string> ThreadIds() {
  std::set<std::string> ids;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    ids.insert(task.path().filename().string());
  }
  return ids;
}

// Voluntary context switches (wake-ups after a wait) of this process's
// threads but those in `excluded` (the test's own, and a sanitizer's).
std::int64_t WakeUpsOfThreadsBut(const std::set<std::string>& excluded) {
  std::int64_t total = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    if (excluded.contains(task.path().filename().string())) {
      continue;
    }
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) {
        total += std::stoll(line.substr(line.find(':') + 1));
      }
    }
  }
  return total;
}

class SoundServerTest : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    if (!StartSoundServer()) {
      GTEST_SKIP() << "pulseaudio cannot start here";
    }
    // This process is the client now.
    for (const std::string& entry : Environment()) {
      if (entry.starts_with("PULSE_") || entry.starts_with("XDG_RUNTIME_DIR=")) {
        const auto equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
      }
    }
    track_ = (dir_ / "numbers.wav").string();
    WriteNumbers(track_, 0, 10 * testing::kRate);
  }

  // A track whose frames are numbered from `first` on.
  static void WriteNumbers(const std::string& path, std::int64_t first, std::int64_t frames) {
    playback::audio::testing::WriteSound(
        path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, testing::kRate, 2, frames, [first](std::int64_t i, int c) {
          return c == 0 ? static_cast<float>(static_cast<double>(first + i) / kFrameScale) : 0.25f;
        });
  }

  // Starts recording the sink and waits until frames arrive.
  std::unique_ptr<testing::Process> Record(const fs::path& file) {
    auto recorder = RecordSink(file, 2);
    EXPECT_TRUE(WaitUntil([&] { return RecordedFrames(file) > 0; }, 10s)) << "the monitor was not recorded";
    return recorder;
  }

  // The output on the test's server; null when it does not answer.
  static std::unique_ptr<PulseOutput> ConnectOutput() {
    auto output = PulseOutput::StartConnecting();
    return output != nullptr && output->WaitForServer(2s) ? std::move(output) : nullptr;
  }

  // The library on the server with the numbered track open; Play starts it.
  bool OpenTrack() {
    auto output = ConnectOutput();
    if (!output) {
      return false;
    }
    library_ = std::make_unique<MixingAudioLibrary>(std::move(output));
    if (!library_->Init()) {
      return false;
    }
    auto opened = library_->OpenStream(track_);
    channel_ = opened ? std::move(*opened) : Track{};
    return static_cast<bool>(channel_);
  }

  // The heard position in frames; -1 when it cannot be read.
  std::int64_t Position(MixingAudioLibrary& library, const Track& channel) {
    return library.Position(channel).value_or(Frames{-1}).count();
  }

  std::string track_;
  std::unique_ptr<MixingAudioLibrary> library_;
  Track channel_;  // after library_: freed before it
};

// Play, pause and seek reach the sink within 50 ms of the call; the track
// starts with its first frame; no frame is lost or repeated around them; the
// heard position is what the sink plays.
TEST_F(SoundServerTest, PlayPauseAndSeekAreHeardAtOnceAndFramesStayInOrder) {
  const fs::path recording = dir_ / "recording.raw";
  const auto recorder = Record(recording);
  ASSERT_TRUE(OpenTrack());
  MixingAudioLibrary& library = *library_;
  const Track& channel = channel_;
  const std::int64_t recordedAtPlay = RecordedFrames(recording);
  ASSERT_TRUE(library.Play(channel, false));

  std::this_thread::sleep_for(800ms);
  const std::int64_t recordedAtPause = RecordedFrames(recording);
  const std::int64_t beforePause = Position(library, channel);
  ASSERT_TRUE(library.Pause(channel));
  const std::int64_t pausedAt = Position(library, channel);
  // Long enough for the stream to be corked. The frames after the margin
  // were taken back; the position holds after it.
  std::this_thread::sleep_for(800ms);
  const std::int64_t heldAt = Position(library, channel) - PulseOutput::kMarginFrames;
  EXPECT_GE(heldAt, beforePause);
  EXPECT_LE(heldAt, pausedAt);

  const std::int64_t recordedAtSeek = RecordedFrames(recording);
  ASSERT_TRUE(library.SetPosition(channel, Frames{5 * testing::kRate}));
  ASSERT_TRUE(library.Play(channel, false));
  std::this_thread::sleep_for(600ms);
  const std::int64_t playingAt = Position(library, channel);
  library.Free();
  std::this_thread::sleep_for(100ms);
  recorder->Stop(SIGTERM);

  const auto numbers = ReadNumbers(recording);
  // The first run: 0, 1, 2, ... up to the pause.
  std::size_t i = 0;
  while (i < numbers.size() && !numbers[i]) {
    ++i;
  }
  ASSERT_LT(i, numbers.size()) << "nothing was heard";
  EXPECT_EQ(*numbers[i], 0) << "the track's start was not heard";
  EXPECT_LE(static_cast<std::int64_t>(i) - recordedAtPlay, kFiftyMs);
  const std::size_t firstRun = i;
  for (++i; i < numbers.size() && numbers[i]; ++i) {
    ASSERT_EQ(*numbers[i], *numbers[i - 1] + 1) << "at recorded frame " << i;
  }
  const std::int64_t lastBeforePause = *numbers[i - 1];
  // The sink stopped within 50 ms of the call, counted both ways: in track
  // frames after the position heard at the call, and in recorded frames
  // after those recorded by then.
  EXPECT_GE(lastBeforePause + 1, pausedAt);
  EXPECT_LE(lastBeforePause + 1 - pausedAt, kFiftyMs);
  EXPECT_LE(static_cast<std::int64_t>(i) - recordedAtPause, kFiftyMs);
  EXPECT_GT(static_cast<std::int64_t>(i - firstRun), 0);

  // After the pause, the seek's target and on, in order.
  while (i < numbers.size() && !numbers[i]) {
    ++i;
  }
  ASSERT_LT(i, numbers.size()) << "nothing was heard after the seek";
  EXPECT_EQ(*numbers[i], 5 * testing::kRate);
  EXPECT_LE(static_cast<std::int64_t>(i) - recordedAtSeek, kFiftyMs);
  const std::size_t resumed = i;
  for (++i; i < numbers.size() && numbers[i]; ++i) {
    ASSERT_EQ(*numbers[i], *numbers[i - 1] + 1) << "at recorded frame " << i;
  }
  // The position heard 600 ms after the seek is the one the sink played then.
  EXPECT_NEAR(static_cast<double>(playingAt - 5 * testing::kRate),
              static_cast<double>(static_cast<std::int64_t>(i) - resumed), static_cast<double>(kFiftyMs));
}

// Paused, once the stream is corked, nothing of the library's wakes: no
// thread of its own, and no timing request to the server. Played again, it
// is heard from where it stopped.
TEST_F(SoundServerTest, APausedStreamWakesNothingAndResumesWhereItStopped) {
  // ThreadSanitizer starts a thread of its own (waking ten times a second)
  // with the first thread the process makes: made here, it is left out.
  std::thread([] {}).join();
  const std::set<std::string> notTheLibrarys = ThreadIds();
  ASSERT_TRUE(OpenTrack());
  MixingAudioLibrary& library = *library_;
  const Track& channel = channel_;
  ASSERT_TRUE(library.Play(channel, false));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(library.Pause(channel));
  const std::int64_t pausedAt = Position(library, channel);
  std::this_thread::sleep_for(1s);  // corked, and its timing answered

  const std::int64_t wakeUpsBefore = WakeUpsOfThreadsBut(notTheLibrarys);
  std::this_thread::sleep_for(3s);
  EXPECT_LE(WakeUpsOfThreadsBut(notTheLibrarys) - wakeUpsBefore, 1);
  const std::int64_t heldAt = Position(library, channel);
  EXPECT_GE(heldAt, pausedAt);
  EXPECT_LE(heldAt - pausedAt, PulseOutput::kMarginFrames);

  const auto resumedAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(library.Play(channel, false));
  std::this_thread::sleep_for(500ms);
  // The clock moves again at the sink's pace, from the first frame on.
  const std::int64_t moved = Position(library, channel) - heldAt;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - resumedAt);
  EXPECT_LE(moved, elapsed.count() * testing::kRate / 1000);
  EXPECT_GE(moved, elapsed.count() * testing::kRate / 1000 - 2 * kFiftyMs);
}

// The engine plays a ring of short tracks on the server: each is heard whole
// and in order, the next one's first frame follows the last frame of the one
// before within 5 ms (the next entry is opened and queued while the last
// one's final frames are still in the buffer), and the ring wraps.
TEST_F(SoundServerTest, ARingOfShortTracksPlaysWholeAndWithoutGaps) {
  constexpr std::int64_t kTrackFrames = testing::kRate / 4;
  constexpr std::int64_t kFiveMs = testing::kRate / 200;
  constexpr std::array<std::int64_t, 3> kFirsts{0, 100'000, 200'000};  // each track's first number
  std::string text;
  for (std::size_t t = 0; t < kFirsts.size(); ++t) {
    const std::string path = (dir_ / ("track" + std::to_string(t) + ".wav")).string();
    WriteNumbers(path, kFirsts[t], kTrackFrames);
    text += path + "\n";
  }
  playback::Playlist playlist;
  ASSERT_TRUE(playback::ParsePlaylist(text, playlist));

  const fs::path recording = dir_ / "recording.raw";
  const auto recorder = Record(recording);
  auto output = ConnectOutput();
  ASSERT_NE(output, nullptr);
  MixingAudioLibrary library(std::move(output));
  {
    PlayerEngine engine(library, {});
    engine.AdoptPlaylist(std::move(playlist));
    engine.SetVolume(1.0f);
    ASSERT_TRUE(engine.PlayFirstPlayable());
    std::this_thread::sleep_for(2500ms);  // ten tracks: the ring three times and more
  }
  recorder->Stop(SIGTERM);

  const auto numbers = ReadNumbers(recording);
  std::size_t i = 0;
  while (i < numbers.size() && !numbers[i]) {
    ++i;
  }
  int changes = 0;
  for (std::size_t track = 0;; ++track) {
    const std::int64_t first = kFirsts[track % kFirsts.size()];
    ASSERT_LT(i, numbers.size()) << "track " << track << " was not heard";
    ASSERT_EQ(*numbers[i], first) << "track " << track;
    if (numbers.size() - i < static_cast<std::size_t>(kTrackFrames)) {
      break;  // the last one is cut off by the end of the test
    }
    for (std::int64_t k = 1; k < kTrackFrames; ++k) {
      ASSERT_EQ(numbers[i + static_cast<std::size_t>(k)], first + k) << "track " << track << ", frame " << k;
    }
    i += static_cast<std::size_t>(kTrackFrames);
    const std::size_t silentFrom = i;
    while (i < numbers.size() && !numbers[i]) {
      ++i;
    }
    if (i == numbers.size()) {
      break;  // the engine was destroyed after this one
    }
    EXPECT_LE(static_cast<std::int64_t>(i - silentFrom), kFiveMs) << "before track " << track + 1;
    ++changes;
  }
  EXPECT_GE(changes, 6);
}

// A sound server killed and started again: while it is gone the position
// holds and the library does not spin; then the stream comes back by itself
// and the track goes on where it was.
TEST_F(SoundServerTest, KilledAndRestartedServerPlaysOnWhereItWas) {
  ASSERT_TRUE(OpenTrack());
  MixingAudioLibrary& library = *library_;
  const Track& channel = channel_;
  ASSERT_TRUE(library.Play(channel, false));
  std::this_thread::sleep_for(700ms);

  soundServer_.reset();  // SIGKILL
  std::this_thread::sleep_for(200ms);
  const std::int64_t lostAt = Position(library, channel);
  const double cpuBefore = CpuSeconds();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(Position(library, channel), lostAt);
  EXPECT_LT(CpuSeconds() - cpuBefore, 0.1);
  EXPECT_EQ(library.State(channel), ChannelState::Playing);

  fs::remove(dir_ / "run" / "native");
  ASSERT_TRUE(StartSoundServer());
  ASSERT_TRUE(WaitUntil([&] { return Position(library, channel) != lostAt; }, 5s))
      << "the stream did not come back";
  // It goes on from the frame last heard, not from those the old server held.
  EXPECT_LE(Position(library, channel) - lostAt, 2 * kFiftyMs);
  const fs::path recording = dir_ / "after.raw";
  const auto recorder = Record(recording);
  std::this_thread::sleep_for(500ms);
  library.Free();
  recorder->Stop(SIGTERM);

  const auto numbers = ReadNumbers(recording);
  std::size_t i = 0;
  while (i < numbers.size() && !numbers[i]) {
    ++i;
  }
  ASSERT_LT(i, numbers.size()) << "nothing was heard after the restart";
  EXPECT_GE(*numbers[i], lostAt);
  for (++i; i < numbers.size() && numbers[i]; ++i) {
    ASSERT_EQ(*numbers[i], *numbers[i - 1] + 1) << "at recorded frame " << i;
  }
  EXPECT_GT(*numbers[i - 1], lostAt + kFiftyMs);
}

}  // namespace
}  // namespace moxvale
