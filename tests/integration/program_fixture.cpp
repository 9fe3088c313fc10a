/*
 * Implements the harness the integration tests use to run real processes and judge what they
 * produce. Process forks a child with a given argv and environment, runs it in the test directory
 * with its output in a log file, and reaps it on Stop, WaitForExit or destruction. ProgramTest
 * creates a per-process temporary directory in SetUp, which every later call relies on. It builds
 * an environment that points home, XDG, PulseAudio and display settings into that directory, and
 * starts pulseaudio, parec, xrdb, pactl and the program itself through Process. WaitUntil polls
 * conditions, and ReadSamples and ToneShare read and analyse the float recording that parec
 * writes.
 */
#include "integration/program_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <thread>

extern char** environ;

namespace moxvale::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The argv and envp arrays point into the caller's strings, which stay alive until execvpe runs in
// the child. The log is opened before fork so both sides hold it; O_CLOEXEC drops the original
// descriptor at exec, while the dup2 copies stay open as stdout and stderr.
Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const fs::path& dir, const fs::path& log) {
  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) {
    envp.push_back(const_cast<char*>(e.c_str()));
  }
  envp.push_back(nullptr);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    if (::chdir(dir.c_str()) == 0) {
      ::execvpe(args[0], args.data(), envp.data());
    }
    ::_exit(127);
  }
  ::close(out);
}

// SIGKILL and then a blocking waitpid, so a process still running when its owner goes is both
// stopped and reaped, leaving no zombie.
Process::~Process() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Reap(0);
  }
}

int Process::Stop(int signal) {
  if (pid_ > 0) {
    ::kill(pid_, signal);
  }
  return WaitForExit(10s);
}

// The result is the exit code only when the child was reaped and exited normally. A timeout, or
// death by a signal, gives -1. For example, Stop(SIGTERM) gives 0 if the program handles the
// signal and exits 0, but -1 if the signal kills it.
int Process::WaitForExit(std::chrono::milliseconds timeout) {
  WaitUntil([&] { return !Running(); }, timeout);
  return pid_ < 0 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

// Running reaps as a side effect. waitpid with WNOHANG returns 0 while the child runs. Once it
// returns the pid, pid_ becomes -1, so later calls return false without waiting again.
bool Process::Running() {
  return pid_ > 0 && Reap(WNOHANG) == 0;
}

int Process::Reap(int options) {
  const pid_t reaped = ::waitpid(pid_, &status_, options);
  if (reaped == pid_) {
    pid_ = -1;
  }
  return reaped;
}

// The condition is checked once more after the deadline, so a condition that became true during
// the last 10 ms sleep still counts.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) {
      return condition();
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Goertzel power at `frequency` relative to the window's total energy. A pure sine at that
// frequency gives about 1: power near (A·N/2)², energy near N·A²/2, so 2·power/(N·energy) ≈ 1.
// Silence gives 0. There is no bounds check, so begin + count must not exceed samples.size().
double ToneShare(const std::vector<float>& samples, std::size_t begin, std::size_t count, double frequency) {
  const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / kRate);
  double s1 = 0.0, s2 = 0.0, energy = 0.0;
  for (std::size_t i = begin; i < begin + count; ++i) {
    const double s0 = samples[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
    energy += double(samples[i]) * samples[i];
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return energy > 0.0 ? 2.0 * power / (double(count) * energy) : 0.0;
}

std::vector<float> ReadSamples(const fs::path& recording) {
  std::ifstream in(recording, std::ios::binary);
  std::vector<float> samples;
  // Only whole 4-byte floats are kept; a partly written last sample fails the read and is dropped.
  // With two channels, the samples stay interleaved.
  for (float sample; in.read(reinterpret_cast<char*>(&sample), sizeof sample);) {
    samples.push_back(sample);
  }
  return samples;
}

namespace {

// The program's windows come and go under the tests' queries (the splash
// goes while the player window is looked for): an error about a window
// that has just gone is an answer, not a failure.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

void ProgramTest::SetUp() {
  if (!session_.ok()) {
    GTEST_SKIP() << "Xvfb could not start";
  }
  // The handler is process-wide and replaces Xlib's default, which would exit on an error.
  XSetErrorHandler(IgnoreXError);
  dir_ = fs::temp_directory_path() / ("moxvale-program-" + std::to_string(::getpid()));
  // The directory is named by pid, so anything left from an earlier run with the same pid is
  // cleared first.
  fs::remove_all(dir_);
  fs::create_directories(dir_ / "run");
  fs::create_directories(dir_ / "config");
  fs::create_directories(dir_ / "tmp");
  // Owner-only access, as the XDG base directory specification requires of XDG_RUNTIME_DIR.
  fs::permissions(dir_ / "run", fs::perms::owner_all);
}

void ProgramTest::TearDown() {
  // The sound server is stopped before the directory goes, so its socket is not removed under a
  // running server.
  soundServer_.reset();
  if (!dir_.empty()) {
    fs::remove_all(dir_);
  }
}

bool ProgramTest::StartDesktopServices() {
  return session_.StartCompositor() && session_.StartSessionBus();
}

bool ProgramTest::StartSoundServer() {
  // The null sink does not rewind. A rewind places a starting stream (or
  // the frames a client wrote over) into frames the sink rendered already,
  // but its monitor has handed those to the recorder by then and cannot take
  // them back: the recording would lack the first frames the sink played.
  // Without rewinds the monitor records exactly what the sink plays.
  soundServer_ = std::make_unique<Process>(
      std::vector<std::string>{
          "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n", "--use-pid-file=no",
          "--load=module-null-sink sink_name=moxtest format=float32le rate=44100 channels=2 norewinds=1",
          "--load=module-native-protocol-unix auth-anonymous=1"},
      Environment(), dir_, dir_ / "pulseaudio.log");
  // The wait ends early if the server died. The socket appears in run/ because PULSE_RUNTIME_PATH
  // points there.
  return WaitUntil([&] { return !soundServer_->Running() || fs::exists(dir_ / "run" / "native"); }, 5s) &&
         soundServer_->Running();
}

std::vector<std::string> ProgramTest::Environment(bool withDisplay) const {
  // What the test's own environment says about these is replaced.
  static constexpr std::string_view kReplaced[] = {
      "HOME=",    "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=",          "PULSE_", "SDL_AUDIODRIVER=",
      "DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "TMPDIR="};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    // The test's own entries for these names are dropped. The "PULSE_" prefix removes every
    // PulseAudio variable, not just the two set below.
    if (std::ranges::none_of(kReplaced, [&](std::string_view prefix) { return entry.starts_with(prefix); })) {
      env.emplace_back(entry);
    }
  }
  const std::string runtime = (dir_ / "run").string();
  env.push_back("HOME=" + dir_.string());
  env.push_back("XDG_RUNTIME_DIR=" + runtime);
  env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
  env.push_back("TMPDIR=" + (dir_ / "tmp").string());
  env.push_back("PULSE_RUNTIME_PATH=" + runtime);
  env.push_back("PULSE_SERVER=unix:" + runtime + "/native");
  // StartSessionBus points the test's own environment at the private bus.
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); bus != nullptr && session_.busRunning()) {
    env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus);
  }
  if (withDisplay) {
    env.push_back("DISPLAY=" + session_.name());
  }
  return env;
}

std::unique_ptr<Process> ProgramTest::Launch(const std::vector<std::string>& arguments, bool withDisplay,
                                             const std::string& log) const {
  std::vector<std::string> argv{MOXVALE2_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return std::make_unique<Process>(argv, Environment(withDisplay), dir_, dir_ / log);
}

std::string ProgramTest::ReadLog(const std::string& log) const {
  std::ifstream in(dir_ / log);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Records the null sink's monitor as raw interleaved float32 at 44100 Hz, matching the sink's
// format.
std::unique_ptr<Process> ProgramTest::RecordSink(const fs::path& file, int channels) const {
  return std::make_unique<Process>(
      std::vector<std::string>{"parec", "--device=moxtest.monitor", "--format=float32le", "--rate=44100",
                               "--channels=" + std::to_string(channels), "--raw", "--latency-msec=20",
                               file.string()},
      Environment(), dir_, dir_ / "parec.log");
}

void ProgramTest::MarkFirstRunDone() const {
  // Only the directory is created; its existence is what marks the first run as done.
  std::filesystem::create_directories(dir_ / "config" / "Quonley" / "Moxvale 2");
}

bool ProgramTest::MergeXResources(const std::string& lines) const {
  std::ofstream(dir_ / "resources.txt") << lines << '\n';
  // Without the C preprocessor, which xrdb runs by default and which a
  // test machine need not have.
  Process xrdb({"xrdb", "-nocpp", "-merge", (dir_ / "resources.txt").string()}, Environment(), dir_,
               dir_ / "xrdb.log");
  return xrdb.WaitForExit(5s) == 0;
}

bool ProgramTest::ClickSplashAway() {
  // The splash is found by its size, 481 × 300 logical pixels times scale_. The click lands 100
  // pixels inside its top-left corner.
  if (!WaitUntil([&] { return ViewableWindow(481 * scale_, 300 * scale_).has_value(); }, 5s)) {
    return false;
  }
  const platform::Rect splash = *ViewableWindow(481 * scale_, 300 * scale_);
  session_.Click({splash.x + 100, splash.y + 100});
  return WaitUntil([&] { return PlayerWindowShown(); }, 3s);
}

std::optional<platform::Rect> ProgramTest::ViewableWindow(int width, int height) const {
  Display* d = session_.display();
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
  std::optional<platform::Rect> found;
  // XQueryTree lists the children bottom to top, and a later match replaces an earlier one, so the
  // topmost viewable window of that size wins.
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable && a.width == width &&
        a.height == height) {
      found = platform::Rect{a.x, a.y, a.width, a.height};
    }
  }
  if (children != nullptr) {
    XFree(children);
  }
  return found;
}

bool ProgramTest::SoundServerHasPlayer() const {
  // pactl prints one line per sink input, so any output means a stream is connected to the server.
  Process pactl({"pactl", "list", "short", "sink-inputs"}, Environment(), dir_, dir_ / "pactl.log");
  return pactl.WaitForExit(5s) == 0 && !ReadLog("pactl.log").empty();
}

}  // namespace moxvale::testing
