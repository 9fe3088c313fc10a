// The program on a real sound server and its own X server: a private
// PulseAudio with a null sink whose monitor is recorded while moxvale2 plays
// a playlist of generated tones. Each file is a distinct frequency, so the
// recording tells which entry sounded when.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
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
using testing::ToneShare;

// A one-pattern ProTracker module playing an 8-sample sine cycle at period
// 214 (about 2,072 Hz) for eight rows (0.96 s), then ending.
void WriteToneModule(const fs::path& path) {
  constexpr int kSampleBytes = 512;
  std::string mod(20, '\0');  // title
  for (int sample = 0; sample < 31; ++sample) {
    std::string header(30, '\0');
    if (sample == 0) {
      header[22] = static_cast<char>((kSampleBytes / 2) >> 8);
      header[23] = static_cast<char>((kSampleBytes / 2) & 0xFF);
      header[25] = 64;  // volume
      header[28] = static_cast<char>((kSampleBytes / 2) >> 8);
      header[29] = static_cast<char>((kSampleBytes / 2) & 0xFF);  // loop the whole sample
    } else {
      header[29] = 1;  // no loop
    }
    mod += header;
  }
  mod += static_cast<char>(1);    // song length
  mod += static_cast<char>(127);  // restart
  mod += std::string(128, '\0');  // order table: pattern 0
  mod += "M.K.";
  std::string pattern(64 * 4 * 4, '\0');
  constexpr int kPeriod = 214;
  pattern[0] = static_cast<char>(kPeriod >> 8);  // row 0, channel 0: sample 1
  pattern[1] = static_cast<char>(kPeriod & 0xFF);
  pattern[2] = 0x10;
  const int breakCell = 7 * 16;  // row 7, channel 0: pattern break
  pattern[breakCell + 2] = 0x0D;
  mod += pattern;
  for (int i = 0; i < kSampleBytes; ++i) {
    mod += static_cast<char>(std::lround(100.0 * std::sin(2.0 * std::numbers::pi * i / 8.0)));
  }
  std::ofstream(path, std::ios::binary) << mod;
}

bool RunCommand(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

struct Tone {
  std::string path;  // as the playlist names it
  double frequency;
};

// The tones heard, one label per stretch of at least 150 ms.
std::vector<std::string> HeardSequence(const std::vector<float>& samples, const std::vector<Tone>& tones) {
  constexpr std::size_t kWindow = kRate / 20;
  std::vector<std::string> heard;
  std::string run;
  int runWindows = 0;
  for (std::size_t begin = 0; begin + kWindow <= samples.size(); begin += kWindow) {
    std::string label;
    for (const Tone& tone : tones) {
      if (ToneShare(samples, begin, kWindow, tone.frequency) > 0.5) {
        label = tone.path;
      }
    }
    runWindows = label == run ? runWindows + 1 : 1;
    run = label;
    if (runWindows == 3 && !label.empty() && (heard.empty() || heard.back() != label)) {
      heard.push_back(label);
    }
  }
  return heard;
}

using PlaybackIntegrationTest = testing::ProgramTest;

TEST_F(PlaybackIntegrationTest, PlaysTheRingInOrderSkippingMissingEntriesAndWraps) {
  if (!StartSoundServer()) {
    GTEST_SKIP() << "pulseaudio cannot start here";
  }
  const std::vector<Tone> tones = {{"t1.wav", 500.0},
                                   {"t2.ogg", 800.0},
                                   {"Tones\\t3.mp3", 1200.0},
                                   {"t4.aiff", 1600.0},
                                   {"t5.mod", 2071.8}};
  fs::create_directories(dir_ / "Tones");
  const auto synth = [&](const std::string& file, double frequency) {
    return RunCommand("sox -n -r 44100 -c 2 '" + (dir_ / file).string() + "' synth 1 sine " +
                      std::to_string(static_cast<int>(frequency)) + " vol 0.5");
  };
  ASSERT_TRUE(synth("t1.wav", 500) && synth("t2.ogg", 800) && synth("Tones/t3.mp3", 1200) &&
              synth("t4.aiff", 1600));
  WriteToneModule(dir_ / "t5.mod");
  std::ofstream(dir_ / "tones.m3u")
      << "#EXTM3U\r\n#EXTINF:1,1,One,A\r\nt1.wav\r\n#EXTINF:1,2,Gone,A\r\ngone.ogg\r\n"
         "#EXTINF:1,3,Two,A\r\nt2.ogg\r\n#EXTINF:1,4,Three,A\r\nTones\\t3.mp3\r\n"
         "#EXTINF:1,5,Four,A\r\nt4.aiff\r\n#EXTINF:1,6,Five,A\r\nt5.mod\r\n";

  const fs::path recording = dir_ / "recording.raw";
  const auto recorder = RecordSink(recording);
  std::this_thread::sleep_for(300ms);
  const auto player = Launch();
  std::this_thread::sleep_for(7500ms);  // a lap is about five seconds
  ASSERT_TRUE(player->Running()) << "moxvale2 ended early";
  EXPECT_EQ(player->Stop(SIGTERM), 0);
  recorder->Stop(SIGTERM);

  const std::vector<float> samples = testing::ReadSamples(recording);
  ASSERT_GT(samples.size(), kRate * 5u) << "the monitor was not recorded";

  const std::vector<std::string> heard = HeardSequence(samples, tones);
  const std::vector<std::string> lap = {"t1.wav", "t2.ogg", "Tones\\t3.mp3", "t4.aiff", "t5.mod"};
  ASSERT_GE(heard.size(), lap.size() + 1) << ::testing::PrintToString(heard);
  for (std::size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i], lap[i % lap.size()]) << "position " << i << " of " << ::testing::PrintToString(heard);
  }
}

}  // namespace
}  // namespace moxvale
