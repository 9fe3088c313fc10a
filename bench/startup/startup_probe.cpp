// Times one start of a program from its exec: to the first change of a
// screen pixel (its first frame on screen) and to the first loud sample at
// a PulseAudio source (its first audible frame).
//
//   startup_probe [--pixel X,Y] [--source NAME] [--timeout MS] -- PROGRAM ARGS...
//
// Prints "frame_ms=<ms> audio_ms=<ms>" ("-" for what was not asked or not
// seen), then ends the program with SIGTERM. The recorder (parec) runs
// before the exec, so its own start-up is not counted; both times carry the
// few milliseconds of the recorder's latency and the polling.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(stdoutFd >= 0 ? stdoutFd : null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void End(pid_t pid) {
  if (pid > 0) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 300 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

unsigned long Pixel(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) {
    return ~0UL;
  }
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return pixel;
}

// Reads what the recorder has; true when a loud sample was among it.
bool ReadLoud(int fd, std::vector<char>& pending) {
  char buffer[16384];
  bool loud = false;
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    pending.insert(pending.end(), buffer, buffer + n);
    std::size_t whole = pending.size() / sizeof(float) * sizeof(float);
    for (std::size_t i = 0; i < whole; i += sizeof(float)) {
      float sample = 0.0f;
      std::memcpy(&sample, pending.data() + i, sizeof sample);
      loud = loud || std::fabs(sample) > 0.01f;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
  }
  return loud;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::pair<int, int>> pixel;
  std::string source;
  auto timeout = 5000ms;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--pixel") == 0 && i + 1 < argc) {
      int x = 0;
      int y = 0;
      std::sscanf(argv[++i], "%d,%d", &x, &y);
      pixel = {x, y};
    } else if (std::strcmp(argv[i], "--source") == 0 && i + 1 < argc) {
      source = argv[++i];
    } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
      timeout = std::chrono::milliseconds(std::atoi(argv[++i]));
    }
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr, "usage: %s [--pixel X,Y] [--source NAME] [--timeout MS] -- PROGRAM ARGS...\n",
                 argv[0]);
    return 2;
  }
  const std::vector<std::string> program(argv + i + 1, argv + argc);

  Display* display = nullptr;
  unsigned long background = 0;
  if (pixel) {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
      std::fprintf(stderr, "no display\n");
      return 1;
    }
    background = Pixel(display, pixel->first, pixel->second);
  }
  int recording = -1;
  pid_t recorder = -1;
  std::vector<char> pending;
  if (!source.empty()) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      return 1;
    }
    recorder = Spawn({"parec", "--device=" + source, "--format=float32le", "--rate=44100", "--channels=1",
                      "--raw", "--latency-msec=5"},
                     fds[1]);
    close(fds[1]);
    recording = fds[0];
    // Wait for the recorder's first data, then drop what came before the exec.
    char byte = 0;
    if (read(recording, &byte, 1) != 1) {
      std::fprintf(stderr, "the recorder does not record\n");
      return 1;
    }
    fcntl(recording, F_SETFL, O_NONBLOCK);
    std::this_thread::sleep_for(50ms);
    ReadLoud(recording, pending);
    pending.clear();
  }

  const Clock::time_point start = Clock::now();
  const pid_t child = Spawn(program, -1);
  std::optional<Clock::duration> frame;
  std::optional<Clock::duration> audio;
  while (Clock::now() - start < timeout && ((pixel && !frame) || (recording >= 0 && !audio))) {
    if (pixel && !frame && Pixel(display, pixel->first, pixel->second) != background) {
      frame = Clock::now() - start;
    }
    if (recording >= 0 && !audio && ReadLoud(recording, pending)) {
      audio = Clock::now() - start;
    }
    std::this_thread::sleep_for(1ms);
  }
  End(child);
  End(recorder);

  const auto print = [](const std::optional<Clock::duration>& d) {
    return d ? std::to_string(std::chrono::duration<double, std::milli>(*d).count()) : std::string("-");
  };
  std::printf("frame_ms=%s audio_ms=%s\n", print(frame).c_str(), print(audio).c_str());
  if (display != nullptr) {
    XCloseDisplay(display);
  }
  return 0;
}
