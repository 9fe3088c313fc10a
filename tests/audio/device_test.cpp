// The library on real outputs: SDL (the fallback where no sound server
// answers), whose dummy driver consumes frames in real time so a short
// stream really plays to its end, and the choice of output itself.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "audio/rig.h"
#include "playback/audio/decoder.h"
#include "playback/audio/device_audio_library.h"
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
  Track channel = Opened(library->OpenStream(path));
  ASSERT_TRUE(channel);
  Ended ended;
  ASSERT_TRUE(library->SetEndSync(channel, [&ended](TrackId) {
    const std::lock_guard lock(ended.mutex);
    ended.ended = true;
    ended.done.notify_all();
  }));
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
  EXPECT_EQ(ErrorOf(library->Init()), AudioError::NoDevice);
  EXPECT_EQ(ErrorOf(library->OpenStream(path)), AudioError::NoDevice);
}

// A socket that takes connections and never answers: a hung server.
class SilentSocket {
 public:
  explicit SilentSocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_, 8), 0);
  }
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;
  ~SilentSocket() { close(fd_); }

 private:
  int fd_;
};

// With a session bus that hangs, and a sound server that hangs or is not
// there, the output is chosen within the server's time limit, and stderr
// gets one line of ours and no library's noise.
TEST(AudioDeviceTest, OutputIsChosenBoundedlyAndQuietlyWhateverTheServerAndBusDo) {
  struct Case {
    bool serverHangs;
    const char* says;
  };
  for (const Case& c : {Case{true, "moxvale2: the sound server does not answer yet; playing once it does\n"},
                        Case{false, "moxvale2: no sound server answered; playing through SDL\n"}}) {
    SCOPED_TRACE(c.says);
    TempDir dir;
    const SilentSocket bus(dir.File("bus"));
    std::optional<SilentSocket> server;
    if (c.serverHangs) {
      server.emplace(dir.File("pulse"));
    }
    setenv("PULSE_SERVER", ("unix:" + dir.File("pulse")).c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.File("bus")).c_str(), 1);
    unsetenv("SDL_AUDIODRIVER");

    const int savedStderr = dup(STDERR_FILENO);
    const int log = open(dir.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(log, STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    auto library = CreateDeviceAudioLibrary();
    library->Init();  // a real ALSA device may or may not be there
    const auto elapsed = std::chrono::steady_clock::now() - start;
    library.reset();
    dup2(savedStderr, STDERR_FILENO);
    close(log);
    close(savedStderr);

    EXPECT_LT(elapsed, std::chrono::seconds(3));
    const std::vector<unsigned char> bytes = ReadBytes(dir.File("stderr"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.says);
  }
}

}  // namespace
}  // namespace moxvale::playback::audio::testing
