// The library on a real SDL output (the fallback where no sound server
// answers): the dummy driver consumes frames in real
// time, so a short stream really plays to its end.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "audio/fixtures.h"
#include "playback/audio/decoder.h"
#include "playback/audio/mixing_audio_library.h"
#include "playback/audio/sdl_output.h"

namespace moxvale::playback::audio::testing {
namespace {

struct Ended {
  std::mutex mutex;
  std::condition_variable done;
  bool ended = false;
};

TEST(AudioDeviceTest, PlaysAShortStreamOnTheDummyDriver) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  TempDir dir;
  const std::string path = dir.File("short.wav");
  WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 8820, [](std::int64_t, int) { return 0.25f; });
  auto library = std::make_unique<MixingAudioLibrary>(std::make_unique<SdlOutput>());
  ASSERT_TRUE(library->Init());
  const Channel channel = library->OpenStream(path);
  ASSERT_NE(channel, 0u);
  Ended ended;
  ASSERT_TRUE(library->SetEndSync(
      channel,
      [](Channel, void* user) {
        auto& e = *static_cast<Ended*>(user);
        const std::lock_guard lock(e.mutex);
        e.ended = true;
        e.done.notify_all();
      },
      &ended));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(library->Play(channel, true));
  {
    std::unique_lock lock(ended.mutex);
    ASSERT_TRUE(ended.done.wait_for(lock, std::chrono::seconds(2), [&] { return ended.ended; }));
  }
  // 0.2 s of sound cannot end sooner in real time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  EXPECT_EQ(library->State(channel), ChannelState::Stopped);
  EXPECT_EQ(library->Position(channel), library->Length(channel));
  library->Free();
}

TEST(AudioDeviceTest, InitFailsWithoutADriverAndOpensFail) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  TempDir dir;
  const std::string path = dir.File("short.wav");
  WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100, [](std::int64_t, int) { return 0.0f; });
  auto library = std::make_unique<MixingAudioLibrary>(std::make_unique<SdlOutput>());
  EXPECT_FALSE(library->Init());
  EXPECT_EQ(library->LastError(), AudioError::NoDevice);
  EXPECT_EQ(library->OpenStream(path), 0u);
  EXPECT_EQ(library->LastError(), AudioError::NoDevice);
}

}  // namespace
}  // namespace moxvale::playback::audio::testing
