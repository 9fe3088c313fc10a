// The real program, end to end: its tray item on a private session bus with
// a test StatusNotifierWatcher, its keyboard lights on Xvfb's XKB keyboard,
// its music on a private PulseAudio, its orderly end on SIGTERM, its single
// instance and its start without a display.

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "integration/program_fixture.h"
#include "support/status_notifier_watcher.h"

namespace moxvale {
namespace {

using namespace std::chrono_literals;
using platform::LightSet;
using platform::testing::BusNameHasOwner;
using platform::testing::IndicatorProbe;
using platform::testing::ReadItemTooltip;
using platform::testing::TestWatcher;
using testing::Process;
using testing::WaitUntil;
using testing::WriteWav;
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "Quonley :: Moxvale #2";

double Sine(double frequency, double t) {
  return std::sin(2.0 * std::numbers::pi * frequency * t);
}

// The frequency at the centre of a spectrum bin of the 1024-frame analysis.
double BinFrequency(int bin) {
  return bin * 44100.0 / 1024.0;
}

class ProgramTest : public testing::ProgramTest {
 protected:
  void WritePlaylist(const std::string& text) const {
    std::ofstream(dir_ / "list.m3u", std::ios::binary) << text;
  }

  // One entry: equal sines on the bins of the Num Lock, Caps Lock and
  // Scroll Lock lights. Each reads 0.2 / 2 x 4 = 0.4 in its bin, well over
  // every light's threshold.
  void WriteChordPlaylist() const {
    WriteWav(dir_ / "chord.wav", 4.0, [](double t) {
      return 0.2 * (Sine(BinFrequency(6), t) + Sine(BinFrequency(46), t) + Sine(BinFrequency(115), t));
    });
    WritePlaylist("chord.wav\r\n");
  }

  IndicatorProbe Probe() const { return {session_.display()}; }

  // True while the program holds the keyboard's lights: it has set the
  // Caps Lock indicator's map to ignore the lock.
  bool LightsTakenOver() const { return (Probe().Map("Caps Lock").flags & XkbIM_NoAutomatic) != 0; }

  void LockCaps(bool locked) const {
    XkbLockModifiers(session_.display(), XkbUseCoreKbd, LockMask, locked ? LockMask : 0);
    XSync(session_.display(), False);
  }
  // The first moment a loud sample reaches the recording of the sink,
  // watched as the recording grows; nothing within `timeout`.
  std::optional<Clock::time_point> FirstSoundIn(const std::filesystem::path& recording,
                                                std::chrono::milliseconds timeout) const {
    std::ifstream in;
    std::optional<Clock::time_point> heard;
    WaitUntil(
        [&] {
          if (!in.is_open()) {
            in.open(recording, std::ios::binary);
          }
          while (!heard) {
            // A sample the recorder has only half written is read again
            // on the next turn.
            const std::streampos at = in.tellg();
            float sample = 0.0f;
            if (!in.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
              in.clear();
              in.seekg(at);
              break;
            }
            if (std::abs(sample) > 0.1f) {
              heard = Clock::now();
            }
          }
          return heard.has_value();
        },
        timeout);
    return heard;
  }

  bool LightsBecome(LightSet expected) const {
    return WaitUntil([&] { return Probe().Lights() == expected; }, 2s);
  }
};

TEST_F(ProgramTest, WithoutADisplayItEndsWithOneLineOfErrorAndCodeOne) {
  const auto program = Launch({}, false);
  EXPECT_EQ(program->WaitForExit(5s), 1);
  EXPECT_EQ(ReadLog(),
            std::string(kTitle) + ": You have to run an X11 or XWayland desktop at least. Sorry, people.\n");
}

TEST_F(ProgramTest, SecondInstanceEndsAtOnceSilentlyAndLeavesTheFirstPlaying) {
  ASSERT_TRUE(StartSoundServer());
  WriteChordPlaylist();
  const auto first = Launch();
  ASSERT_TRUE(WaitUntil([&] { return LightsTakenOver() && SoundServerHasPlayer(); }, 5s));

  // With a display or without one: the lock is checked first.
  for (const bool withDisplay : {true, false}) {
    SCOPED_TRACE(withDisplay ? "with a display" : "without a display");
    const auto started = Clock::now();
    const auto second = Launch({}, withDisplay, "second.log");
    EXPECT_EQ(second->WaitForExit(5s), 0);
    EXPECT_LT(Clock::now() - started, 2s);
    EXPECT_EQ(ReadLog("second.log"), "");
  }
  EXPECT_TRUE(first->Running());
  EXPECT_TRUE(LightsTakenOver());
  EXPECT_TRUE(SoundServerHasPlayer());
  EXPECT_EQ(first->Stop(SIGTERM), 0);
}

// The tooltip starts as the plain title and names the track from the moment
// the player window shows (at once: there is no intro yet), then follows
// each change; a right press opens the menu, now that there is a player
// window; SIGTERM takes the item off the bus.
TEST_F(ProgramTest, TrayItemNamesTheTrackOpensTheMenuAndGoesAtTheEnd) {
  ASSERT_TRUE(StartDesktopServices());
  ASSERT_TRUE(StartSoundServer());
  TestWatcher watcher;
  ASSERT_TRUE(watcher.ready());
  std::atomic<bool> readAgain{false};
  watcher.Start(readAgain);
  WriteWav(dir_ / "short.wav", 0.8, [](double t) { return 0.3 * Sine(440.0, t); });
  // Long enough to play on past the intro, when the menu may open.
  WriteWav(dir_ / "long.wav", 20.0, [](double t) { return 0.3 * Sine(660.0, t); });
  WritePlaylist("#EXTM3U\r\n#EXTINF:1,1,Short,A,B\r\nshort.wav\r\n#EXTINF:20,2,T,C,R\r\nlong.wav\r\n");
  const auto program = Launch();

  ASSERT_TRUE(WaitUntil([&] { return watcher.first().has_value(); }, 5s));
  const TestWatcher::Seen seen = *watcher.first();
  EXPECT_TRUE(seen.service.starts_with("org.kde.StatusNotifierItem-")) << seen.service;
  EXPECT_EQ(seen.id, "moxvale2");
  EXPECT_TRUE(seen.tooltip == kTitle || seen.tooltip == "Moxvale #2 - \"Short\" by B / A") << seen.tooltip;
  EXPECT_EQ(seen.pixmapWidth, 16);
  EXPECT_EQ(seen.pixmap.size(), 16u * 16u * 4u);

  const std::string trackTooltip = "Moxvale #2 - \"T\" by R / C";
  sd_bus* bus = nullptr;
  ASSERT_GE(sd_bus_open_user(&bus), 0);
  EXPECT_TRUE(WaitUntil([&] { return ReadItemTooltip(bus, seen.service) == trackTooltip; }, 5s))
      << ReadItemTooltip(bus, seen.service).value_or("(unreadable)");
  sd_bus_flush_close_unref(bus);

  // The menu is refused while the intro runs; once the player window shows,
  // the watcher reads the tooltip once more, then calls ContextMenu.
  ASSERT_TRUE(WaitUntil([&] { return PlayerWindowShown(); }, 10s));
  readAgain = true;
  ASSERT_TRUE(WaitUntil([&] { return watcher.menuCalled(); }, 5s));
  EXPECT_EQ(watcher.second()->tooltip, trackTooltip);
  EXPECT_TRUE(WaitUntil([&] { return session_.PopupMenuBounds().has_value(); }, 2s));

  EXPECT_EQ(program->Stop(SIGTERM), 0);
  EXPECT_EQ(BusNameHasOwner(seen.service), false);
}

// The lights light with the music (timed from the moment the chord reaches
// the sink, since the sound server takes its own time to start a stream)
// and, after SIGTERM, are off and follow the lock state again.
TEST_F(ProgramTest, LightsFollowTheMusicAndAreGivenBackOnSigterm) {
  ASSERT_TRUE(StartSoundServer());
  WriteChordPlaylist();
  ASSERT_EQ(Probe().Lights(), LightSet{});
  const XkbIndicatorMapRec capsMap = Probe().Map("Caps Lock");
  const auto recorder = RecordSink(dir_ / "sink.raw");
  const auto program = Launch();
  const std::optional<Clock::time_point> heard = FirstSoundIn(dir_ / "sink.raw", 5s);
  ASSERT_TRUE(heard.has_value()) << "the chord never reached the sink";
  ASSERT_TRUE(LightsBecome({true, true, true}));
  const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *heard);
  RecordProperty("lights_latency_ms", static_cast<int>(latency.count()));
  EXPECT_LT(latency, 500ms);

  EXPECT_EQ(program->Stop(SIGTERM), 0);
  EXPECT_EQ(Probe().Lights(), LightSet{});
  EXPECT_FALSE(LightsTakenOver());
  EXPECT_EQ(Probe().Map("Caps Lock").which_mods, capsMap.which_mods);
  EXPECT_EQ(Probe().Map("Caps Lock").mods.mask, capsMap.mods.mask);
  LockCaps(true);
  EXPECT_TRUE(LightsBecome({false, true, false}));
  LockCaps(false);
  EXPECT_TRUE(LightsBecome(LightSet{}));
}

// SIGKILL leaves no chance to give the lights back; the kept maps let the
// next start do it first, even one that leaves the lights alone.
TEST_F(ProgramTest, LightsLeftTakenOverByAKilledRunAreGivenBackByTheNextStart) {
  ASSERT_TRUE(StartSoundServer());
  WriteChordPlaylist();
  const XkbIndicatorMapRec capsMap = Probe().Map("Caps Lock");
  const auto keptFiles = [&] {
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "run")) {
      if (entry.path().filename().string().starts_with("moxvale2-lights-")) {
        kept.push_back(entry.path());
      }
    }
    return kept;
  };
  const auto killed = Launch();
  ASSERT_TRUE(WaitUntil([&] { return LightsTakenOver(); }, 5s));
  ASSERT_EQ(keptFiles().size(), 1u);
  EXPECT_EQ(std::filesystem::status(keptFiles()[0]).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(killed->Stop(SIGKILL), -1);
  ASSERT_TRUE(LightsTakenOver()) << "nothing but the next start may give them back";

  const auto next = Launch({"/noblink"}, true, "next.log");
  EXPECT_TRUE(WaitUntil([&] { return !LightsTakenOver(); }, 5s));
  EXPECT_EQ(Probe().Map("Caps Lock").which_mods, capsMap.which_mods);
  EXPECT_EQ(Probe().Map("Caps Lock").mods.mask, capsMap.mods.mask);
  EXPECT_TRUE(keptFiles().empty());
  LockCaps(true);
  EXPECT_TRUE(LightsBecome({false, true, false}));
  LockCaps(false);
  EXPECT_TRUE(LightsBecome(LightSet{}));
  ASSERT_TRUE(WaitUntil([&] { return SoundServerHasPlayer(); }, 5s));
  EXPECT_EQ(next->Stop(SIGTERM), 0);
}

TEST_F(ProgramTest, NoBlinkLeavesTheLightsToTheLocks) {
  ASSERT_TRUE(StartSoundServer());
  WriteChordPlaylist();
  LockCaps(true);
  ASSERT_TRUE(LightsBecome({false, true, false}));
  const auto program = Launch({"/noblink"});
  ASSERT_TRUE(WaitUntil([&] { return SoundServerHasPlayer(); }, 5s));
  // A second of the chord: the lights stay as the locks set them.
  EXPECT_FALSE(WaitUntil(
      [&] {
        return Probe().Lights() != LightSet{false, true, false} || LightsTakenOver();
      },
      1s));
  EXPECT_EQ(program->Stop(SIGTERM), 0);
  LockCaps(false);
  EXPECT_TRUE(LightsBecome(LightSet{}));
}

// True once the process catches SIGTERM (its handler is installed).
bool CatchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigCgt:")) {
      return ((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
    }
  }
  return false;
}

// SIGTERM during start-up (the signal is taken first thing in main) waits
// for the loop, which then runs the orderly shutdown. The display server is
// stopped while the program starts, so start-up cannot get past opening the
// display before the signal arrives.
TEST_F(ProgramTest, SigtermDuringStartupEndsTheOrderlyWay) {
  ASSERT_TRUE(StartSoundServer());
  WriteChordPlaylist();
  // Resumed at the latest when the test ends, whatever failed.
  struct StoppedServer {
    pid_t pid;
    bool stopped = kill(pid, SIGSTOP) == 0;
    void Resume() {
      if (std::exchange(stopped, false)) {
        kill(pid, SIGCONT);
      }
    }
    ~StoppedServer() { Resume(); }
  } server{session_.serverPid()};
  ASSERT_TRUE(server.stopped);

  const auto program = Launch();
  ASSERT_TRUE(WaitUntil([&] { return CatchesSigterm(program->pid()); }, 5s));
  ASSERT_EQ(kill(program->pid(), SIGTERM), 0);
  server.Resume();
  EXPECT_EQ(program->WaitForExit(8s), 0) << ReadLog();
  EXPECT_EQ(ReadLog(), "");
  EXPECT_FALSE(LightsTakenOver());
}

// A FIFO where a track should be (behind a link, as a swap would leave it)
// is refused at once: the ring goes on to the next entry, the lights follow
// it, and SIGTERM still ends the program.
TEST_F(ProgramTest, AFifoInTheRingIsSkippedWithoutBlocking) {
  ASSERT_TRUE(StartSoundServer());
  WriteWav(dir_ / "short.wav", 0.5, [](double t) { return 0.3 * Sine(440.0, t); });
  WriteChordPlaylist();  // chord.wav
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink("pipe", dir_ / "swapped.wav");
  WritePlaylist("short.wav\r\nswapped.wav\r\nchord.wav\r\n");
  const auto program = Launch();
  EXPECT_TRUE(WaitUntil([&] { return Probe().Lights() == LightSet{true, true, true}; }, 8s)) << ReadLog();
  EXPECT_EQ(program->Stop(SIGTERM), 0);
  EXPECT_EQ(Probe().Lights(), LightSet{});
}

// An X server that stops answering would hold the orderly shutdown forever
// (the last requests of the display connection wait for it): the process
// ends within the shutdown's bound all the same.
TEST_F(ProgramTest, ShutdownIsBoundedWhenTheDisplayServerStopsAnswering) {
  ASSERT_TRUE(StartSoundServer());
  WriteChordPlaylist();
  MarkFirstRunDone();
  const auto program = Launch();
  // Past the intro, whose frames wait for the display server: the stop
  // then catches the orderly shutdown, not the intro.
  ASSERT_TRUE(ClickSplashAway());
  ASSERT_TRUE(WaitUntil([&] { return LightsTakenOver() && SoundServerHasPlayer(); }, 10s));
  ASSERT_EQ(kill(session_.serverPid(), SIGSTOP), 0);
  const auto signalled = Clock::now();
  kill(program->pid(), SIGTERM);
  const int code = program->WaitForExit(5s);
  const auto took = Clock::now() - signalled;
  kill(session_.serverPid(), SIGCONT);
  EXPECT_EQ(code, 0);
  EXPECT_LT(took, 4s);  // the 2 s bound, the rescue's 500 ms, and a loaded machine
  EXPECT_NE(ReadLog().find("moxvale2: the shutdown did not end in time; exiting anyway\n"), std::string::npos)
      << ReadLog();
}

// Whatever is planted where the lock file goes (a link, a directory, a
// FIFO) does not let a second instance in.
TEST_F(ProgramTest, PlantedLockPathsDoNotLetASecondInstanceIn) {
  const std::filesystem::path place = dir_ / "run" / "moxvale2";
  const std::filesystem::path lock = place / "Moxvale#2.lock";
  const std::vector<std::pair<const char*, std::function<void()>>> plants = {
      {"a link", [&] { std::filesystem::create_symlink(dir_ / "elsewhere", lock); }},
      {"a directory", [&] { std::filesystem::create_directory(lock); }},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }},
  };
  WriteChordPlaylist();
  for (const auto& [name, plant] : plants) {
    SCOPED_TRACE(name);
    std::filesystem::create_directory(place);
    std::filesystem::permissions(place, std::filesystem::perms::owner_all);
    plant();
    const auto first = Launch();
    ASSERT_TRUE(WaitUntil([&] { return LightsTakenOver(); }, 5s));  // past the lock
    const auto second = Launch({}, true, "second.log");
    EXPECT_EQ(second->WaitForExit(5s), 0);
    EXPECT_EQ(ReadLog("second.log"), "");
    EXPECT_TRUE(first->Running());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
    EXPECT_EQ(first->Stop(SIGTERM), 0);
    std::filesystem::remove_all(place);
  }
}

// A display server that dies takes the program with it (code 1), which says
// so in one line of its own and leaves none of the server's state (the
// kept indicator maps) for the next start to clean.
TEST_F(ProgramTest, ALostDisplayServerEndsTheProgramWithOneLineAndNothingLeftBehind) {
  ASSERT_TRUE(StartSoundServer());
  WriteChordPlaylist();
  const auto program = Launch();
  ASSERT_TRUE(WaitUntil([&] { return LightsTakenOver() && SoundServerHasPlayer(); }, 5s));
  session_.KillServer();
  EXPECT_EQ(program->WaitForExit(5s), 1);
  EXPECT_EQ(ReadLog(), "moxvale2: the connection to the X server was lost\n");
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "run")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("moxvale2-lights-")) << entry.path();
  }
}

}  // namespace
}  // namespace moxvale
