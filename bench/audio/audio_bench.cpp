// Decoding each format through the audio library (from the file, on a manual
// output) against the same decode done directly with libopenmpt, libsndfile
// and libsoxr, in one run; then the mixer's cost per 1,024-frame period. The
// report ends with the ratio ours / direct for each format.

#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>
#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "audio/fixtures.h"
#include "playback/audio/decoder.h"
#include "playback/audio/mixing_audio_library.h"

namespace moxvale::playback::audio {
namespace {

using testing::TempDir;

// Frames per pull or read on both sides, so each side pays its per-call cost at the same
// granularity; stereo buffers therefore hold kPeriod * 2 floats.
constexpr std::size_t kPeriod = 1024;

// One format under test: module selects the libopenmpt path over libsndfile, and rate is the
// file's own sample rate, which the direct stream decode compares with 44,100 to decide whether to
// resample.
struct Fixture {
  const char* name;
  std::string path;
  bool module;
  int rate;
};

// Ten seconds of a chord with a slow tremolo, so lossy encoders have work.
float Music(std::int64_t i, int c) {
  const double t = static_cast<double>(i) / 44100.0;
  // Swings between 0.2 and 1.0 three times a second.
  const double tremolo = 0.6 + 0.4 * std::sin(2.0 * 3.14159 * 3.0 * t);
  // The channel index shifts the phase of the middle partial, so left and right differ.
  const double tone = std::sin(2.0 * 3.14159 * 220.0 * t) + 0.5 * std::sin(2.0 * 3.14159 * 277.2 * t + c) +
                      0.25 * std::sin(2.0 * 3.14159 * 329.6 * t);
  // The partials sum to at most 1.75, and 0.3 * 1.0 * 1.75 = 0.525, so the signal stays below full
  // scale in the 16-bit files.
  return static_cast<float>(0.3 * tremolo * tone);
}

// Writes every fixture once into a temporary directory that lives as long as this object; the
// order of all drives both registration and the ratio table.
struct Fixtures {
  TempDir dir;
  std::vector<Fixture> all;

  Fixtures() {
    const struct {
      const char* name;
      int format;
      int rate;
      int channels;
    } streams[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
        {"wav48k", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2},
        {"wav22k_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2},
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2},
    };
    for (const auto& s : streams) {
      const std::string path = dir.File(std::string(s.name) + ".snd");
      // 10 * rate frames is ten seconds at each file's own rate, e.g. 480,000 frames for wav48k.
      testing::WriteSound(path, s.format, s.rate, s.channels, 10 * s.rate, Music);
      all.push_back({s.name, path, false, s.rate});
    }
    const std::string mod = dir.File("tiny.mod");
    testing::WriteBytes(mod, testing::BuildMod(64));
    // The rate is not used on the module path, where libopenmpt is asked for 44,100 directly.
    all.push_back({"mod", mod, true, 44100});
  }
};

// Built on first use in main; since all is never changed afterwards, the Fixture pointers handed
// to RegisterBenchmark stay valid for the whole run.
Fixtures& TheFixtures() {
  static Fixtures fixtures;
  return fixtures;
}

// Through the library: open, play, pull periods until the channel stops, free.
void BM_Library(benchmark::State& state, const Fixture* fixture) {
  auto output = std::make_unique<ManualOutput>();
  // The reference is taken before ownership moves into the library, so the loop can still pull
  // periods from the output.
  ManualOutput& manual = *output;
  MixingAudioLibrary library(std::move(output));
  (void)library.Init();
  std::int64_t frames = 0;
  // Each iteration opens, plays and releases a fresh channel, so opening cost is measured too;
  // frames is summed over all iterations and turned into a rate by kIsRate.
  for (auto _ : state) {
    Track channel =
        (fixture->module ? library.OpenModule(fixture->path) : library.OpenStream(fixture->path)).value();
    (void)library.Play(channel, true);
    while (library.State(channel) == ChannelState::Playing) {
      benchmark::DoNotOptimize(manual.Pull(kPeriod).data());
      // Counts a whole period per pull, including the last one, which may be only partly filled.
      frames += kPeriod;
    }
    // Releases the channel before the next iteration opens another.
    channel.Reset();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

std::int64_t DecodeModuleDirectly(const std::string& path, std::vector<float>& buffer) {
  std::ifstream in(path, std::ios::binary);
  // The whole file is read into memory first, so file reading is part of what is timed.
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
  openmpt_module* module =
      openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr,
                                         openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
  std::int64_t frames = 0;
  // The loop ends when libopenmpt returns zero frames at the end of the song; buffer must hold
  // kPeriod stereo frames.
  while (const std::size_t got =
             openmpt_module_read_interleaved_float_stereo(module, 44100, kPeriod, buffer.data())) {
    benchmark::DoNotOptimize(buffer.data());
    frames += static_cast<std::int64_t>(got);
  }
  openmpt_module_destroy(module);
  return frames;
}

// libsndfile reads the file itself, as the library reads it while it plays.
std::int64_t DecodeStreamDirectly(const std::string& path, int rate, std::vector<float>& buffer,
                                  std::vector<float>& resampled) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  soxr_t resampler = nullptr;
  // Only wav48k and wav22k_mono get a resampler, converting to the 44,100 the library mixes at.
  if (rate != 44100) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    resampler =
        soxr_create(rate, 44100, static_cast<unsigned>(info.channels), nullptr, &io, &quality, nullptr);
  }
  std::int64_t frames = 0;
  for (;;) {
    const auto got = static_cast<std::size_t>(sf_readf_float(file, buffer.data(), kPeriod));
    if (resampler) {
      std::size_t made = 0;
      // A null input once the file is exhausted tells soxr the input has ended so it flushes its
      // tail; the output limit is 4 * kPeriod frames because 22,050 to 44,100 doubles 1,024 frames
      // to about 2,048, and resampled holds 8 * kPeriod floats.
      soxr_process(resampler, got ? buffer.data() : nullptr, got, nullptr, resampled.data(), 4 * kPeriod,
                   &made);
      frames += static_cast<std::int64_t>(made);
      benchmark::DoNotOptimize(resampled.data());
    } else {
      frames += static_cast<std::int64_t>(got);
      benchmark::DoNotOptimize(buffer.data());
    }
    // The break comes after the zero-length read has gone through soxr, so the flush above happens
    // exactly once.
    if (got == 0) {
      break;
    }
  }
  soxr_delete(resampler);
  sf_close(file);
  return frames;
}

// The same decode with the libraries alone.
void BM_Direct(benchmark::State& state, const Fixture* fixture) {
  std::vector<float> buffer(kPeriod * 2);
  // 8 * kPeriod floats: room for 4 * kPeriod stereo output frames.
  std::vector<float> resampled(kPeriod * 8);
  std::int64_t frames = 0;
  for (auto _ : state) {
    frames += fixture->module ? DecodeModuleDirectly(fixture->path, buffer)
                              : DecodeStreamDirectly(fixture->path, fixture->rate, buffer, resampled);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// One mixer period with `channels` float streams playing (range(0)).
void BM_MixerPeriod(benchmark::State& state) {
  TempDir dir;
  const std::string path = dir.File("mix.wav");
  testing::WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 10 * 44100, Music);
  auto output = std::make_unique<ManualOutput>();
  ManualOutput& manual = *output;
  MixingAudioLibrary library(std::move(output));
  (void)library.Init();
  std::vector<Track> channels;
  // Arg(0) measures a period with nothing playing, the mixer's fixed cost.
  for (int i = 0; i < state.range(0); ++i) {
    channels.push_back(library.OpenStream(path).value());
    (void)library.SetVolume(channels.back(), 0.5f);
    (void)library.Play(channels.back(), true);
  }
  std::int64_t periods = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(manual.Pull(kPeriod).data());
    // 400 periods are 409,600 frames, about 9.3 s at 44,100, within the ten-second file, so Play
    // is called again on each channel before its sound could run out.
    if (++periods % 400 == 0) {
      for (const Track& c : channels) {
        (void)library.Play(c, true);
      }
    }
  }
}
BENCHMARK(BM_MixerPeriod)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// Prints the ratio ours / direct for each format once the run ends.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions, the median stands for the benchmark.
      if (run.run_type == Run::RT_Iteration && !times_.contains(run.run_name.str())) {
        // Both sides are registered in milliseconds, so the ratio is unitless.
        times_[run.run_name.str()] = run.GetAdjustedCPUTime();
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[run.run_name.str()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-14s %s\n", "format", "library / direct (CPU time)");
    for (const Fixture& f : TheFixtures().all) {
      const std::string name = f.name;
      // MeasureProcessCPUTime appends "/process_time" to the registered name, so the keys must
      // carry it.
      const auto ours = times_.find("BM_Library/" + name + "/process_time");
      const auto direct = times_.find("BM_Direct/" + name + "/process_time");
      // A format is left out if either run is missing, e.g. when a filter skipped it.
      if (ours != times_.end() && direct != times_.end()) {
        // E.g. 12.0 ms ours over 10.0 ms direct prints 1.200.
        std::printf("%-14s %.3f\n", f.name, ours->second / direct->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace moxvale::playback::audio

int main(int argc, char** argv) {
  using namespace moxvale::playback::audio;
  benchmark::Initialize(&argc, argv);
  // Each format's two measurements run back to back.
  for (const Fixture& f : TheFixtures().all) {
    // The library decodes on a thread of its own: the process's CPU time
    // counts it, on both sides alike.
    benchmark::RegisterBenchmark(("BM_Library/" + std::string(f.name)).c_str(), BM_Library, &f)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Direct/" + std::string(f.name)).c_str(), BM_Direct, &f)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
