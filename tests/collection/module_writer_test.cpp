// Each format writer's output, loaded back by libopenmpt: the layout it
// reports, the length it plays, and the pitch a note sounds at.
#include <gtest/gtest.h>

#include <cmath>
#include <libopenmpt/libopenmpt.hpp>
#include <numbers>
#include <sstream>
#include <string>

#include "tracker_song.h"

namespace moxvale::collection {
namespace {

// A looped sine with `cyclesPerLoop` cycles in `loopLength` samples: played at
// its rate it sounds rate * cyclesPerLoop / loopLength Hz.
Sample Sine(int rate, int cyclesPerLoop, int loopLength) {
  Sample s;
  s.name = "sine";
  s.rate = rate;
  for (int i = 0; i < loopLength; ++i) {
    s.data.push_back(static_cast<int16_t>(
        std::lround(20000.0 * std::sin(2.0 * std::numbers::pi * cyclesPerLoop * i / loopLength))));
  }
  s.loopStart = 0;
  s.loopEnd = loopLength;
  return s;
}

// Two patterns; the first starts a note on channel 0 that holds, the second
// breaks out after `lastRows` rows.
TrackerSong TwoPatternSong(int channels, int tempo, int lastRows, const Sample& sample, int note) {
  TrackerSong song;
  song.title = "fixture";
  song.channels = channels;
  song.tempo = tempo;
  song.channelPan.assign(static_cast<size_t>(channels), 128);
  song.samples = {sample, sample};
  song.instruments = {{"one", 1, {}}, {"two", 2, {}}};
  for (int p = 0; p < 2; ++p) {
    song.patterns.push_back({64, std::vector<Cell>(static_cast<size_t>(64 * channels))});
  }
  song.orders = {0, 1};
  Cell& start = song.At(0, 0, 0);
  start.note = note;
  start.instrument = 1;
  start.volume = 64;
  song.At(1, lastRows - 1, channels - 1).effect = Effect::PatternBreak;
  return song;
}

// The frequency of a steady tone, from its rising zero crossings.
double Frequency(const std::vector<float>& mono, int rate) {
  int first = -1, last = -1, count = 0;
  for (size_t i = 1; i < mono.size(); ++i) {
    if (mono[i - 1] <= 0.0F && mono[i] > 0.0F) {
      if (first < 0)
        first = static_cast<int>(i);
      last = static_cast<int>(i);
      ++count;
    }
  }
  return count < 2 ? 0.0 : (count - 1) * static_cast<double>(rate) / (last - first);
}

struct FormatCase {
  ModuleFormat format;
  int channels;
  int sampleRate;   // the sample's rate at the reference note
  double expected;  // Hz the note sounds at
  int note;
};

class ModuleWriterTest : public testing::TestWithParam<FormatCase> {};

std::string CaseName(const testing::TestParamInfo<FormatCase>& info) {
  const char* const names[] = {"Mod", "S3m", "Xm", "It"};
  return std::string(names[static_cast<int>(info.param.format)]) + "_" +
         std::to_string(info.param.sampleRate) + "Hz_note" + std::to_string(info.param.note);
}

TEST_P(ModuleWriterTest, LoadsCleanlyWithItsLayoutLengthAndPitch) {
  const FormatCase& c = GetParam();
  // 100 cycles in 10000 samples: the reference note plays rate / 100 Hz.
  const TrackerSong song = TwoPatternSong(c.channels, 150, 32, Sine(c.sampleRate, 100, 10000), c.note);
  const std::vector<uint8_t> bytes = WriteModule(song, c.format);

  std::ostringstream log;
  openmpt::module module(bytes, log);
  EXPECT_EQ(log.str(), "");
  EXPECT_EQ(module.get_num_channels(), c.channels);
  EXPECT_EQ(module.get_num_patterns(), 2);
  EXPECT_EQ(module.get_num_orders(), 2);
  EXPECT_GE(module.get_num_samples(), 2);
  if (c.format == ModuleFormat::Xm || c.format == ModuleFormat::It) {
    EXPECT_EQ(module.get_num_instruments(), 2);
  }
  EXPECT_EQ(module.get_metadata("title"), "fixture");
  // 64 + 32 rows of six ticks at 150 BPM, each tick 2.5 / 150 s.
  EXPECT_NEAR(module.get_duration_seconds(), 96 * 6 * 2.5 / 150, 1e-6);

  module.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 0);
  std::vector<float> mono(44100);
  module.read(44100, mono.size() / 2, mono.data());  // settle past the attack
  module.read(44100, mono.size(), mono.data());
  EXPECT_NEAR(Frequency(mono, 44100), c.expected, c.expected * 0.003);
}

INSTANTIATE_TEST_SUITE_P(Formats, ModuleWriterTest,
                         testing::Values(
                             // ProTracker plays C-3 (our 72) at 3546895 / 214 Hz: a 100-cycle loop of 10000
                             // samples sounds 165.7 Hz.
                             FormatCase{ModuleFormat::Mod, 4, 8287, 3546895.0 / 214 / 100, 72},
                             FormatCase{ModuleFormat::S3m, 6, 44100, 441.0, 60},
                             FormatCase{ModuleFormat::S3m, 6, 22050, 441.0, 72},
                             FormatCase{ModuleFormat::Xm, 8, 44100, 441.0, 60},
                             FormatCase{ModuleFormat::Xm, 8, 30000, 300.0 * std::pow(2.0, -7.0 / 12.0), 53},
                             FormatCase{ModuleFormat::It, 10, 44100, 441.0, 60},
                             FormatCase{ModuleFormat::It, 10, 44100, 882.0, 72}),
                         CaseName);

// The RMS of `frames` of mono from where the module is now.
double Rms(openmpt::module& module, size_t frames) {
  std::vector<float> mono(frames);
  module.read(44100, mono.size(), mono.data());
  double sum = 0.0;
  for (float v : mono)
    sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(frames));
}

// A held note whose volume slides down on the rows after it: every format
// carries the slide (in the volume column where it has one, else as an
// effect) and the note dies away within the first pattern.
TEST_P(ModuleWriterTest, VolumeSlidesFadeAHeldNote) {
  const FormatCase& c = GetParam();
  TrackerSong song = TwoPatternSong(c.channels, 150, 32, Sine(c.sampleRate, 100, 10000), c.note);
  for (int row = 8; row < 64; ++row)
    song.At(0, row, 0).volumeSlide = -4;
  std::ostringstream log;
  openmpt::module module(WriteModule(song, c.format), log);
  EXPECT_EQ(log.str(), "");
  module.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 0);
  // Rows last 6 ticks of 2.5 / 150 s: a tenth of a second.
  const double held = Rms(module, 4410 * 7);
  Rms(module, 4410 * 10);
  const double faded = Rms(module, 4410);
  EXPECT_GT(held, 0.01);
  EXPECT_LT(faded, held * 0.01);
}

// The channels' panning reaches a new note in every format with stereo
// channels; FastTracker 2 sets it on each note, as its samples carry their own.
TEST_P(ModuleWriterTest, ChannelPanningReachesTheNote) {
  const FormatCase& c = GetParam();
  if (c.format == ModuleFormat::Mod)
    GTEST_SKIP() << "ProTracker's channels are fixed left and right";
  TrackerSong song = TwoPatternSong(c.channels, 150, 32, Sine(c.sampleRate, 100, 10000), c.note);
  song.channelPan[0] = 0;
  std::ostringstream log;
  openmpt::module module(WriteModule(song, c.format), log);
  std::vector<float> left(4410), right(4410);
  module.read(44100, left.size(), left.data(), right.data());
  double l = 0.0, r = 0.0;
  for (size_t i = 0; i < left.size(); ++i)
    l += std::abs(left[i]), r += std::abs(right[i]);
  EXPECT_GT(l, 10.0 * r);
}

TEST(ModuleWriter, RefusesWhatAFormatCannotHold) {
  const Sample sine = Sine(8287, 100, 10000);
  EXPECT_THROW(WriteModule(TwoPatternSong(6, 125, 64, sine, 60), ModuleFormat::Mod), std::invalid_argument);
  EXPECT_THROW(WriteModule(TwoPatternSong(4, 125, 64, sine, 24), ModuleFormat::Mod), std::invalid_argument);
  EXPECT_THROW(WriteModule(TwoPatternSong(4, 125, 64, sine, 125), ModuleFormat::It), std::invalid_argument);
}

}  // namespace
}  // namespace moxvale::collection
