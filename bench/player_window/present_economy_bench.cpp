// The player window's cost to the desktop: the program (start-up, engine,
// sound through SDL's dummy device, the player window) on a private Xvfb
// with xcompmgr, three phases of equal length (playing with the window shown
// and the pointer away, paused, hidden), once with the present economy and
// once without, each on a fresh server. Per phase: presents and puts per
// second, pixels sent per second, and the CPU of the program, of the
// compositor and of the X server, as a share of one core; and the resident
// memory at the end of the playing phase. The windows are drawn at the
// display scale given (1 unless given), on a screen with room for them.
//
// Usage: present_economy_bench [seconds per phase, default 10] [scale, default 1]

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/window_hooks.h"
#include "platform/x11/x11_desktop.h"
#include "playback/audio/device_audio_library.h"
#include "player_window/player_layout.h"
#include "player_window/player_window.h"
#include "shell/shell.h"
#include "support/wav_file.h"
#include "support/x_session.h"

namespace {

using namespace moxvale;
using Clock = std::chrono::steady_clock;

// CPU seconds of a process, from /proc (user + system).
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  const auto close = text.rfind(')');
  if (close == std::string::npos) {
    return 0.0;
  }
  std::vector<std::string> fields;
  std::string field;
  for (char c : text.substr(close + 2)) {
    if (c == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // Fields from the state on: utime and stime are the 12th and 13th.
  if (fields.size() < 13) {
    return 0.0;
  }
  return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double OwnCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A 16-bit mono WAV of a chord, long enough to outlast the run.
void WriteChord(const std::filesystem::path& path, double seconds) {
  moxvale::testing::WriteWav(path, seconds, [](double t) {
    double v = 0.0;
    for (const double f : {110.0, 220.0, 330.0, 880.0, 3000.0}) {
      v += 0.12 * std::sin(2.0 * std::numbers::pi * f * t) * (0.6 + 0.4 * std::sin(t * 3.0 + f));
    }
    return v;
  });
}

struct Phase {
  const char* name;
  platform::PresentStatistics presents;
  double seconds = 0;
  double programCpu = 0;
  double compositorCpu = 0;
  double serverCpu = 0;
  long residentKb = 0;  // the process's VmRSS at the phase's end
};

// The resident memory of this process in kB.
long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) {
      return std::stol(line.substr(6));
    }
  }
  return 0;
}

struct Sample {
  platform::PresentStatistics presents;
  Clock::time_point at;
  double program, compositor, server;
};

Sample Take(const platform::PresentStatistics& stats, const platform::testing::XSession& session) {
  return {stats, Clock::now(), OwnCpuSeconds(), ProcessCpuSeconds(session.compositorPid()),
          ProcessCpuSeconds(session.serverPid())};
}

Phase Between(const char* name, const Sample& a, const Sample& b) {
  Phase phase{name, {}};
  phase.presents.presents = b.presents.presents - a.presents.presents;
  phase.presents.puts = b.presents.puts - a.presents.puts;
  phase.presents.pixelsPut = b.presents.pixelsPut - a.presents.pixelsPut;
  phase.seconds = std::chrono::duration<double>(b.at - a.at).count();
  phase.programCpu = b.program - a.program;
  phase.compositorCpu = b.compositor - a.compositor;
  phase.serverCpu = b.server - a.server;
  phase.residentKb = ResidentKb();
  return phase;
}

// One run of the program through the three phases.
std::vector<Phase> Run(bool economy, std::chrono::milliseconds phaseLength, const std::filesystem::path& dir,
                       int scale) {
  platform::testing::XSession session(1280, 1024);
  if (!session.ok() || !session.StartCompositor()) {
    std::fprintf(stderr, "Xvfb or xcompmgr could not start\n");
    std::exit(1);
  }
  session.MovePointer({0, 0});
  platform::X11DesktopOptions options;
  options.displayName = session.name();
  options.presentEconomy = economy;
  options.statistics = std::make_shared<platform::PresentStatistics>();
  const platform::PresentStatistics& stats = *options.statistics;
  const std::unique_ptr<platform::Desktop> desktop = platform::OpenX11Desktop(std::move(options));
  const std::unique_ptr<playback::AudioLibrary> audio = playback::audio::CreateDeviceAudioLibrary();
  std::vector<Phase> phases;
  {
    shell::Shell shell(*desktop);
    shell.windows.createPlayerWindow = app::CreatePlayerWindow;
    app::StartupOptions startup;
    startup.arguments = {"present_economy_bench", "/noblink"};
    startup.playlistDirectory = dir;
    startup.scale = scale;
    if (const auto early = app::Startup(shell, *audio, startup)) {
      std::fprintf(stderr, "start-up ended with %d\n", *early);
      std::exit(1);
    }
    // Let the window come up before the first phase.
    platform::testing::RunUntil(
        *desktop, [] { return false; }, std::chrono::milliseconds(500));
    Sample last = Take(stats, session);
    const auto phase = [&](const char* name) {
      platform::testing::RunUntil(
          *desktop, [] { return false; }, phaseLength);
      const Sample now = Take(stats, session);
      phases.push_back(Between(name, last, now));
      last = Take(stats, session);
    };
    phase("playing");
    // The play/pause button's press.
    desktop->loop()->Send(shell.playerWindow, platform::Message::Pointer(platform::MessageId::LeftPress,
                                                                         {221 * scale, 216 * scale}));
    phase("paused");
    desktop->windows()->Hide(shell.playerWindow);
    phase("hidden");
    desktop->loop()->Send(shell.messageWindow, platform::Message(platform::MessageId::Close));
  }
  return phases;
}

void Print(const char* mode, const std::vector<Phase>& phases) {
  for (const Phase& p : phases) {
    std::printf("| %-8s | %-7s | %8.1f | %8.1f | %12.0f | %7.2f %% | %7.2f %% | %7.2f %% | %6.1f MB |\n",
                mode, p.name, static_cast<double>(p.presents.presents) / p.seconds,
                static_cast<double>(p.presents.puts) / p.seconds,
                static_cast<double>(p.presents.pixelsPut) / p.seconds, 100.0 * p.programCpu / p.seconds,
                100.0 * p.compositorCpu / p.seconds, 100.0 * p.serverCpu / p.seconds,
                static_cast<double>(p.residentKb) / 1024.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int scale = argc > 2 ? std::atoi(argv[2]) : 1;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("moxvale-economy-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "run");
  WriteChord(dir / "chord.wav", 4.0 * seconds + 10.0);
  std::ofstream(dir / "list.m3u") << "#EXTM3U\n#EXTINF:60,1,Chord,Bench,Remaker\nchord.wav\n";
  // The playlist's entries are found from the working directory, as when
  // the program is started.
  std::filesystem::current_path(dir);
  setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");

  const auto length = std::chrono::milliseconds(seconds * 1000);
  const std::vector<Phase> on = Run(true, length, dir, scale);
  const std::vector<Phase> off = Run(false, length, dir, scale);
  std::printf("%d s per phase at scale %d; CPU as a share of one core\n\n", seconds, scale);
  std::printf(
      "| economy  | phase   | presents/s | puts/s | pixels sent/s | program | xcompmgr | Xvfb | resident "
      "|\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  Print("on", on);
  Print("off", off);
  std::printf("\npixels sent, off / on:");
  for (std::size_t i = 0; i < on.size(); ++i) {
    const double sentOn = static_cast<double>(on[i].presents.pixelsPut);
    const double sentOff = static_cast<double>(off[i].presents.pixelsPut);
    if (sentOn > 0) {
      std::printf(" %s %.1fx", on[i].name, sentOff / sentOn);
    } else {
      std::printf(" %s %.0f vs 0", on[i].name, sentOff);
    }
  }
  std::printf("\n");
  std::filesystem::remove_all(dir);
  return 0;
}
