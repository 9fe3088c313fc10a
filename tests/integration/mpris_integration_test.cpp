// The program's media controls driven by a real client, playerctl, on a
// private X server, session bus and sound server whose null sink is
// recorded: what the client changes is what is heard, and what it reads is
// valid text even for a playlist of Windows-1252 bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "integration/program_fixture.h"

namespace moxvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kRate;

// Runs playerctl for our player on the test's session bus; its output
// without the final newline.
std::string Playerctl(const std::string& arguments) {
  std::string output;
  if (FILE* pipe = popen(("playerctl --player=moxvale2 " + arguments + " 2>&1").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
      output += buffer;
    }
    pclose(pipe);
  }
  while (!output.empty() && output.back() == '\n') {
    output.pop_back();
  }
  return output;
}

struct Sound {
  double level;      // RMS
  double frequency;  // from the zero crossings
};

// The last half second recorded so far.
Sound LastHalfSecond(const fs::path& recording) {
  constexpr std::size_t kCount = kRate / 2;
  std::ifstream in(recording, std::ios::binary | std::ios::ate);
  const auto bytes = static_cast<std::size_t>(in.tellg());
  if (bytes < kCount * sizeof(float)) {
    return {0.0, 0.0};
  }
  std::vector<float> samples(kCount);
  in.seekg(static_cast<std::streamoff>(bytes / sizeof(float) * sizeof(float) - kCount * sizeof(float)));
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(kCount * sizeof(float)));
  double energy = 0.0;
  int crossings = 0;
  for (std::size_t i = 0; i < kCount; ++i) {
    energy += double(samples[i]) * samples[i];
    crossings += i > 0 && (samples[i - 1] < 0.0f) != (samples[i] < 0.0f) ? 1 : 0;
  }
  return {std::sqrt(energy / kCount), crossings / 2.0 / 0.5};
}

using MprisIntegrationTest = testing::ProgramTest;

TEST_F(MprisIntegrationTest, PlayerctlMovesPausesAndTurnsDownWhatIsHeardAndReadsValidTexts) {
  ASSERT_TRUE(StartDesktopServices());
  if (!StartSoundServer()) {
    GTEST_SKIP() << "pulseaudio cannot start here";
  }
  testing::WriteWav(dir_ / "low.wav", 30.0,
                    [](double t) { return 0.4 * std::sin(2 * std::numbers::pi * 500 * t); });
  testing::WriteWav(dir_ / "high.wav", 30.0,
                    [](double t) { return 0.4 * std::sin(2 * std::numbers::pi * 1200 * t); });
  // Titles and authors in Windows-1252, as lists from other systems hold them.
  std::ofstream(dir_ / "list.m3u", std::ios::binary)
      << "#EXTM3U\r\n#EXTINF:30,4,Caf\xe9 Cr\xe8me,J\xfcrgen,Ren\xe9\x65\r\nlow.wav\r\n"
         "#EXTINF:30,5,High,Ann\r\nhigh.wav\r\n";
  const fs::path recording = dir_ / "recording.raw";
  const auto recorder = RecordSink(recording);
  const auto program = Launch();
  ASSERT_TRUE(testing::WaitUntil([] { return Playerctl("status") == "Playing"; }, 10s))
      << Playerctl("status");
  std::this_thread::sleep_for(1s);

  const std::string metadata = Playerctl("metadata");
  std::printf("playerctl metadata:\n%s\n", metadata.c_str());
  EXPECT_EQ(Playerctl("metadata --format '{{title}}|{{artist}}|{{xesam:trackNumber}}|{{mpris:length}}'"),
            "Caf\u00e9 Cr\u00e8me|Ren\u00e9e, J\u00fcrgen|4|30000000");
  const std::string art = Playerctl("metadata mpris:artUrl");
  ASSERT_EQ(art.rfind("file://", 0), 0u) << art;
  EXPECT_TRUE(fs::is_regular_file(art.substr(7))) << art;
  EXPECT_NE(metadata.find("'/org/mpris/MediaPlayer2/moxvale2/track/1'"), std::string::npos);
  EXPECT_EQ(Playerctl("loop"), "Playlist");

  // Each change is waited for until it is heard (a loaded machine hears
  // it late), then measured over a half second that holds only the new
  // sound.
  const auto heardWithin = [&](const auto& condition) {
    return testing::WaitUntil([&] { return condition(LastHalfSecond(recording)); }, 5s);
  };
  // The recorder and the program reach the sound server in their own time.
  ASSERT_TRUE(
      heardWithin([](const Sound& s) { return std::abs(s.frequency - 500.0) < 25.0 && s.level > 0.2; }));
  const Sound low = LastHalfSecond(recording);

  Playerctl("next");
  EXPECT_TRUE(testing::WaitUntil([] { return Playerctl("metadata title") == "High"; }, 2s));
  EXPECT_TRUE(
      heardWithin([](const Sound& s) { return std::abs(s.frequency - 1200.0) < 50.0 && s.level > 0.2; }));
  const Sound high = LastHalfSecond(recording);
  EXPECT_NEAR(high.level / low.level, 1.0, 0.1);

  Playerctl("volume 0.5");
  EXPECT_EQ(Playerctl("volume"), "0.500000");
  EXPECT_TRUE(heardWithin([&](const Sound& s) { return s.level < 0.75 * high.level; }));
  std::this_thread::sleep_for(600ms);
  EXPECT_NEAR(LastHalfSecond(recording).level / high.level, 0.5, 0.05);

  Playerctl("pause");
  EXPECT_EQ(Playerctl("status"), "Paused");
  EXPECT_TRUE(heardWithin([&](const Sound& s) { return s.level < 0.01 * high.level; }));

  // Refused: the player plays its own collection only.
  EXPECT_NE(Playerctl("open file:///tmp/x.ogg").find("NotSupported"), std::string::npos);

  // playerctl has no command for Quit.
  EXPECT_EQ(std::system("dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.moxvale2 "
                        "/org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit >/dev/null"),
            0);
  EXPECT_EQ(program->WaitForExit(5s), 0);
  recorder->Stop(SIGTERM);
}

}  // namespace
}  // namespace moxvale
