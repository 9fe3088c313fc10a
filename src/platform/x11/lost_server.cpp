#include "platform/x11/lost_server.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace moxvale::platform::x11 {

namespace {

std::mutex registryMutex;
std::vector<std::string>& Registry() {
  static std::vector<std::string> paths;
  return paths;
}

// Runs on the thread whose Xlib call found the connection broken; it may not
// call Xlib again and must not return (Xlib would end the process with its
// own message). _exit, not exit: other threads (the sound output, the
// callbacks) still run, and static destructors must not race them.
[[noreturn]] int OnLostServer(Display*) {
  const ssize_t written = write(STDERR_FILENO, kLostServerMessage, std::strlen(kLostServerMessage));
  static_cast<void>(written);
  {
    std::lock_guard lock(registryMutex);
    for (const std::string& path : Registry()) {
      unlink(path.c_str());
    }
  }
  _exit(1);
}

}  // namespace

void InstallLostServerHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] { XSetIOErrorHandler(OnLostServer); });
}

void RemoveWhenServerIsLost(const std::filesystem::path& path) {
  std::lock_guard lock(registryMutex);
  Registry().push_back(path.string());
}

void ForgetWhenServerIsLost(const std::filesystem::path& path) {
  std::lock_guard lock(registryMutex);
  std::erase(Registry(), path.string());
}

}  // namespace moxvale::platform::x11
