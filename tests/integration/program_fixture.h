#pragma once

// The real moxvale2 program in a private session: a scratch directory as its
// working directory, HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME and TMPDIR, its own Xvfb
// server and, on demand, a compositing manager, a session bus and a
// PulseAudio server with a null sink whose monitor can be recorded.

#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/wav_file.h"
#include "support/x_session.h"

namespace moxvale::testing {

inline constexpr int kRate = 44100;

// A child process with its own environment, working directory and log (its
// standard output and error), killed and reaped when it goes out of scope.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::filesystem::path& dir, const std::filesystem::path& log);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();
  // Sends `signal` and answers the exit code (-1 when it did not exit by
  // itself).
  int Stop(int signal);
  // Waits at most `timeout` for it to end; answers the exit code, or -1
  // when it still runs or did not exit by itself.
  int WaitForExit(std::chrono::milliseconds timeout);
  bool Running();
  pid_t pid() const { return pid_; }

 private:
  int Reap(int options);
  pid_t pid_ = -1;
  int status_ = -1;
};

// Checks `condition` every 10 ms until it holds or `timeout` passes;
// answers the last check.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// The power of `frequency` in `count` samples from `begin`, relative to
// their energy: about 1 for a pure tone, near 0 for other sounds.
double ToneShare(const std::vector<float>& samples, std::size_t begin, std::size_t count, double frequency);

// The float samples of a recording so far.
std::vector<float> ReadSamples(const std::filesystem::path& recording);

class ProgramTest : public ::testing::Test {
 protected:
  // On an Xvfb screen of this size.
  explicit ProgramTest(int screenWidth = 640, int screenHeight = 480) : session_(screenWidth, screenHeight) {}

  void SetUp() override;
  void TearDown() override;

  // Starts xcompmgr and a private session bus; false when they cannot.
  bool StartDesktopServices();
  // Starts the private sound server; false when it cannot start at all.
  bool StartSoundServer();
  // The environment of a child: the test's, with the private directories,
  // sound server, session bus and (when `withDisplay`) the Xvfb display.
  std::vector<std::string> Environment(bool withDisplay = true) const;
  // Starts moxvale2 in the scratch directory, logging to `log` there.
  std::unique_ptr<Process> Launch(const std::vector<std::string>& arguments = {}, bool withDisplay = true,
                                  const std::string& log = "moxvale2.log") const;
  std::string ReadLog(const std::string& log = "moxvale2.log") const;
  // Records the null sink's monitor into `file`: 32-bit float samples at
  // kRate, mono or interleaved stereo. The sink itself is float, so what
  // players send arrives unchanged.
  std::unique_ptr<Process> RecordSink(const std::filesystem::path& file, int channels = 1) const;
  // The viewable top-level window of this size, if any (the program's
  // windows have sizes of their own: splash, player, credits).
  std::optional<platform::Rect> ViewableWindow(int width, int height) const;
  // Leaves the mark of an earlier run, so the program starts as on any run
  // after the first (no credits window once the splash has gone).
  void MarkFirstRunDone() const;
  // Merges resource lines ("Xft.dpi: 192") into the X server's resources,
  // as a desktop's settings do; false when xrdb fails.
  bool MergeXResources(const std::string& lines) const;
  // True once the player window shows (the splash has gone), at the scale
  // the test expects the program to choose.
  bool PlayerWindowShown() const { return ViewableWindow(321 * scale_, 313 * scale_).has_value(); }
  // Ends the intro with a click on the splash and waits for the player
  // window; false when either does not show in time.
  bool ClickSplashAway();
  // True when some client plays into the private sound server.
  bool SoundServerHasPlayer() const;

  std::filesystem::path dir_;
  // The display scale the program is expected to run at: its windows are
  // this many times their logical sizes.
  int scale_ = 1;
  platform::testing::XSession session_;
  std::unique_ptr<Process> soundServer_;
};

}  // namespace moxvale::testing
