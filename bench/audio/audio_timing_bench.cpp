// Real-time timings of the audio library, each on a manual output pulled by a
// thread of its own at the device's pace (1,024 frames every 23.2 ms), as a
// sound server pulls it:
//
// 1. A source whose read stalls for 500 ms while it plays: the longest call
//    the user-interface thread makes into the library meanwhile, and the
//    render call's longest run over the whole play.
// 2. The CPU the library's threads spend playing a module in real time,
//    against decoding the same module in real time with libopenmpt alone.
// 3. The engine playing a ring of short numbered tracks (half a second, a
//    little longer than the output's buffer; an output that cannot take
//    frames back, so what is rendered is what is heard): the silence added
//    at each track change.
//
// `--load` runs two busy loops meanwhile, one per core, in a child process
// (so this process's CPU count is the library's alone). `--changes SECONDS`
// plays the ring of short tracks that long (20 s by default; 600 for the
// ten-minute run) and skips the other two timings. Other work on the
// machine moves the CPU figures: run it a few times and read ranges.

#include <libopenmpt/libopenmpt.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/fixtures.h"
#include "playback/audio/decoder.h"
#include "playback/audio/mixing_audio_library.h"
#include "playback/player_engine.h"
#include "playback/playlist.h"

namespace moxvale::playback::audio {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kPeriod = 1024;
constexpr auto kPeriodTime = std::chrono::microseconds(kPeriod * 1'000'000 / kDeviceRate);

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// This thread's CPU time: what a render costs, apart from the time the
// scheduler gave other work meanwhile.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Pulls the output at the device's pace until stopped, timing each render
// and keeping what it rendered when asked.
class Device {
 public:
  Device(ManualOutput& output, bool keep) : output_(output), keep_(keep) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Device() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  double LongestRenderMs() const { return longest_; }
  double LongestRenderCpuMs() const { return longestCpu_; }
  const std::vector<float>& Kept() const { return kept_; }

 private:
  void Run() {
    Clock::time_point next = Clock::now();
    while (!stop_) {
      const Clock::time_point start = Clock::now();
      const double startCpu = ThreadCpuMs();
      const std::span<const float> frames = output_.Pull(kPeriod);
      longestCpu_ = std::max(longestCpu_, ThreadCpuMs() - startCpu);
      longest_ = std::max(longest_, Ms(Clock::now() - start));
      if (keep_) {
        kept_.insert(kept_.end(), frames.begin(), frames.end());
      }
      next += kPeriodTime;
      std::this_thread::sleep_until(next);
    }
  }

  ManualOutput& output_;
  bool keep_;
  std::atomic<bool> stop_{false};
  double longest_ = 0.0;
  double longestCpu_ = 0.0;
  std::vector<float> kept_;
  std::thread thread_;
};

// A source of a quiet tone whose read stalls once, for `stall`, at `stallAt`.
class StallingSource final : public Decoder {
 public:
  StallingSource(std::int64_t length, std::int64_t stallAt, std::chrono::milliseconds stall)
      : Decoder(length), stallAt_(stallAt), stall_(stall) {}
  bool Stalled() const { return stalled_; }

 private:
  std::size_t Render(float* out, std::size_t frames) override {
    if (next_ == stallAt_ && !done_) {
      done_ = true;
      stalled_ = true;
      std::this_thread::sleep_for(stall_);
      stalled_ = false;
    }
    const std::int64_t limit = next_ < stallAt_ ? stallAt_ : next_ + static_cast<std::int64_t>(frames);
    const auto count =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(frames), limit - next_));
    for (std::size_t i = 0; i < count; ++i) {
      out[2 * i] = out[2 * i + 1] =
          0.1f * static_cast<float>((next_ + static_cast<std::int64_t>(i)) % 100) / 100.0f;
    }
    next_ += static_cast<std::int64_t>(count);
    return count;
  }
  bool SeekSource(std::int64_t frame) override {
    next_ = frame;
    return true;
  }

  const std::int64_t stallAt_;
  const std::chrono::milliseconds stall_;
  std::int64_t next_ = 0;
  bool done_ = false;
  std::atomic<bool> stalled_{false};
};

void StalledRead() {
  auto owned = std::make_unique<ManualOutput>(17640, true, 882, /*waitForDecoding=*/false);
  ManualOutput& output = *owned;
  MixingAudioLibrary library(std::move(owned));
  (void)library.Init();
  auto source =
      std::make_unique<StallingSource>(10 * kDeviceRate, 2 * kDeviceRate, std::chrono::milliseconds(500));
  const StallingSource& stalling = *source;
  const Track channel = library.AddChannel(std::move(source), "stalling source").value();
  (void)library.Play(channel, true);
  Device device(output, false);
  double longestCall = 0.0;
  int calls = 0;
  std::array<float, kFftBins> bins{};
  const Clock::time_point end = Clock::now() + std::chrono::seconds(4);
  bool sawStall = false;
  while (Clock::now() < end) {
    const bool stalled = stalling.Stalled();
    sawStall = sawStall || stalled;
    const Clock::time_point start = Clock::now();
    // What the windows and the light tick ask, and what the controls change.
    (void)library.State(channel);
    (void)library.Position(channel);
    (void)library.GetFft(channel, bins);
    (void)library.SetVolume(channel, (calls % 2) ? 0.9f : 1.0f);
    if (calls % 50 == 0) {
      (void)library.Pause(channel);
      (void)library.Play(channel, false);
    }
    const double took = Ms(Clock::now() - start);
    if (stalled) {
      longestCall = std::max(longestCall, took);
    }
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  device.Stop();
  library.Free();
  std::printf(
      "stalled read (500 ms): %s; longest user-interface call group during it %.3f ms (goal < 2 ms); "
      "longest render %.3f ms, %.3f ms of its thread's CPU (goal < 1 ms)\n",
      sawStall ? "seen" : "NOT SEEN", longestCall, device.LongestRenderMs(), device.LongestRenderCpuMs());
}

void ModuleCpu(const std::string& path, int seconds) {
  const std::int64_t frames = std::int64_t{seconds} * kDeviceRate;
  // The library: opened, played and pulled in real time.
  double libraryCpu = 0.0;
  {
    auto owned = std::make_unique<ManualOutput>(17640, true, 882, /*waitForDecoding=*/false);
    ManualOutput& output = *owned;
    MixingAudioLibrary library(std::move(owned));
    (void)library.Init();
    const double before = CpuSeconds();
    const Track channel = library.OpenModule(path).value();
    (void)library.Play(channel, true);
    {
      Device device(output, false);
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
    }
    libraryCpu = CpuSeconds() - before;
    library.Free();
  }
  // libopenmpt alone, the same frames at the same pace.
  double directCpu = 0.0;
  {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
    const double before = CpuSeconds();
    openmpt_module* module =
        openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr,
                                           openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, -1);
    std::vector<float> buffer(kPeriod * 2);
    Clock::time_point next = Clock::now();
    for (std::int64_t done = 0; done < frames; done += static_cast<std::int64_t>(kPeriod)) {
      openmpt_module_read_interleaved_float_stereo(module, kDeviceRate, kPeriod, buffer.data());
      next += kPeriodTime;
      std::this_thread::sleep_until(next);
    }
    openmpt_module_destroy(module);
    directCpu = CpuSeconds() - before;
  }
  std::printf(
      "module %d s in real time: library %.3f s CPU, libopenmpt alone %.3f s CPU, ratio %.3f (goal <= 1.1)\n",
      seconds, libraryCpu, directCpu, libraryCpu / directCpu);
}

void TrackChanges(const testing::TempDir& dir, int seconds) {
  constexpr std::int64_t kTrackFrames = kDeviceRate / 2;
  constexpr std::array<std::int64_t, 3> kFirsts{0, 100'000, 200'000};
  std::string text;
  for (std::size_t t = 0; t < kFirsts.size(); ++t) {
    const std::string path = dir.File("track" + std::to_string(t) + ".wav");
    testing::WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kDeviceRate, 2, kTrackFrames,
                        [first = kFirsts[t]](std::int64_t i, int c) {
                          return c == 0 ? static_cast<float>(static_cast<double>(first + i) / 1048576.0)
                                        : 0.25f;
                        });
    text += path + "\n";
  }
  Playlist playlist;
  ParsePlaylist(text, playlist);
  // A 400 ms buffer, as the sound server's.
  auto owned = std::make_unique<ManualOutput>(17640, true, -1, /*waitForDecoding=*/false);
  ManualOutput& output = *owned;
  MixingAudioLibrary library(std::move(owned));
  std::vector<float> kept;
  {
    PlayerEngine engine(library, {});
    engine.AdoptPlaylist(std::move(playlist));
    engine.PlayFirstPlayable();
    Device device(output, true);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    device.Stop();
    kept = device.Kept();
  }
  // Silent frames between the last frame of a track and the first of the next.
  std::vector<std::int64_t> gaps;
  std::int64_t silent = -1;  // -1: before the first frame heard
  std::int64_t previous = -1;
  for (std::size_t i = 0; i + 1 < kept.size(); i += 2) {
    if (kept[i + 1] != 0.25f) {
      silent = silent < 0 ? -1 : silent + 1;
      continue;
    }
    const auto number = std::llround(static_cast<double>(kept[i]) * 1048576.0);
    if (previous >= 0 && number != previous + 1) {
      gaps.push_back(std::max<std::int64_t>(0, silent));
    }
    previous = number;
    silent = 0;
  }
  std::sort(gaps.begin(), gaps.end());
  if (gaps.empty()) {
    std::printf("track changes: none seen\n");
    return;
  }
  const auto ms = [](std::int64_t frames) { return static_cast<double>(frames) * 1000.0 / kDeviceRate; };
  std::printf("track changes: %zu, added silence median %.2f ms, widest %.2f ms (goal <= 5 ms)\n",
              gaps.size(), ms(gaps[gaps.size() / 2]), ms(gaps.back()));
}

}  // namespace
}  // namespace moxvale::playback::audio

int main(int argc, char** argv) {
  using namespace moxvale::playback::audio;
  bool load = false;
  int changesSeconds = 20;
  bool changesOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--load") == 0) {
      load = true;
    } else if (std::strcmp(argv[i], "--changes") == 0 && i + 1 < argc) {
      changesSeconds = std::max(1, std::atoi(argv[++i]));
      changesOnly = true;
    }
  }
  pid_t busy = -1;
  if (load) {
    busy = fork();  // before any thread of ours starts
    if (busy == 0) {
      const auto spin = [] {
        std::atomic<std::uint64_t> count{0};
        for (;;) {
          count.fetch_add(1, std::memory_order_relaxed);
        }
      };
      std::thread other(spin);
      spin();
    }
  }
  moxvale::playback::audio::testing::TempDir dir;
  const std::string module = dir.File("song.xm");
  moxvale::playback::audio::testing::WriteBytes(module,
                                                moxvale::playback::audio::testing::BuildModule(
                                                    moxvale::playback::audio::testing::ModuleFormat::Xm, 64));
  const std::string real = "/usr/share/games/heroes/mod/heroes01.xm";
  const bool haveReal = std::ifstream(real).good();
  std::printf("%s\n", load ? "two busy loops run meanwhile" : "no added load");
  if (!changesOnly) {
    StalledRead();
    ModuleCpu(haveReal ? real : module, 10);
  }
  TrackChanges(dir, changesSeconds);
  if (busy > 0) {
    kill(busy, SIGKILL);
    waitpid(busy, nullptr, 0);
  }
  return 0;
}
