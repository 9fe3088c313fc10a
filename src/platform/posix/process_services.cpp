#include "platform/posix/process_services.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

extern char** environ;

namespace moxvale::platform::posix {

namespace {

// An environment variable holding an absolute path, as the XDG base
// directory rules ask; nothing otherwise.
std::optional<std::filesystem::path> AbsoluteFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(value);
}

std::filesystem::path HomeDirectory() {
  if (const auto home = AbsoluteFromEnvironment("HOME")) {
    return *home;
  }
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

}  // namespace

std::vector<std::filesystem::path> SingleInstanceLockPaths(std::string_view name) {
  std::string file(name);
  std::ranges::replace(file, '/', '_');
  file += ".lock";
  std::vector<std::filesystem::path> paths;
  if (const auto runtime = AbsoluteFromEnvironment("XDG_RUNTIME_DIR")) {
    paths.push_back(*runtime / "moxvale2" / file);
  }
  // The fallback lies under the user's own state directory, which no other
  // user can create things in; a shared temporary directory would let
  // anyone plant the place first and switch the lock off.
  const std::filesystem::path state =
      AbsoluteFromEnvironment("XDG_STATE_HOME").value_or(HomeDirectory() / ".local" / "state");
  paths.push_back(state / "moxvale2" / file);
  return paths;
}

LockAttempt TryInstanceLock(const std::filesystem::path& file) {
  using Result = LockAttempt::Result;
  const std::filesystem::path directory = file.parent_path();
  // Created private when missing (its parents too: a fresh account has no
  // ~/.local/state yet); an existing one is checked like any other.
  if (mkdir(directory.c_str(), 0700) != 0 && errno == ENOENT) {
    std::error_code error;
    std::filesystem::create_directories(directory.parent_path(), error);
    mkdir(directory.c_str(), 0700);
  }
  const system::UniqueFd directoryFd(
      open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directoryFd) {
    return {Result::Unusable, std::nullopt};
  }
  struct stat status {};
  const bool ours = fstat(directoryFd.get(), &status) == 0 && S_ISDIR(status.st_mode) &&
                    status.st_uid == geteuid() &&
                    ((status.st_mode & 077) == 0 || fchmod(directoryFd.get(), 0700) == 0);
  system::UniqueFd fd(ours ? openat(directoryFd.get(), file.filename().c_str(),
                                    O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600)
                           : -1);
  if (!fd) {
    return {Result::Unusable, std::nullopt};
  }
  if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
      ((status.st_mode & 07777) != 0600 && fchmod(fd.get(), 0600) != 0)) {
    return {Result::Unusable, std::nullopt};
  }
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return {errno == EWOULDBLOCK ? Result::Held : Result::Unusable, std::nullopt};
  }
  return {Result::Acquired, InstanceLock(std::move(fd))};
}

std::optional<InstanceLock> InstanceLock::Acquire(std::string_view name) {
  for (const std::filesystem::path& file : SingleInstanceLockPaths(name)) {
    LockAttempt attempt = TryInstanceLock(file);
    if (attempt.result == LockAttempt::Result::Acquired) {
      return std::move(attempt.lock);
    }
    if (attempt.result == LockAttempt::Result::Held) {
      return std::nullopt;
    }
  }
  std::fprintf(stderr, "moxvale2: no private directory for the single-instance lock; running without it\n");
  return InstanceLock(system::UniqueFd());
}

std::filesystem::path FirstRunMarkerPath() {
  const std::filesystem::path config =
      AbsoluteFromEnvironment("XDG_CONFIG_HOME").value_or(HomeDirectory() / ".config");
  return config / "Quonley" / "Moxvale 2";
}

bool CreateMarkerDirectory(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  // mkdir itself tells whether this call created the directory: EEXIST
  // when it was there already, whoever made it.
  return mkdir(path.c_str(), 0777) == 0;
}

void WriteFatalMessage(std::string_view caption, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
}

ChildReaper::~ChildReaper() {
  Reap();
}

bool ChildReaper::Spawn(const char* program, const std::vector<std::string_view>& arguments) {
  std::vector<std::string> storage;
  storage.reserve(arguments.size() + 1);
  storage.emplace_back(program);
  for (const std::string_view argument : arguments) {
    storage.emplace_back(argument);
  }
  std::vector<char*> argv;
  for (std::string& argument : storage) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  // The child starts a session of its own, so a terminal's signals meant
  // for us do not reach the browser.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int result = posix_spawnp(&pid, program, nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    return false;
  }
  system::UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd) {
    fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC);
  }
  children_.push_back({pid, std::move(pidfd)});
  return true;
}

void ChildReaper::Reap() {
  std::erase_if(children_, [](const Child& child) {
    int status = 0;
    return waitpid(child.pid, &status, WNOHANG) != 0;  // 0: still running
  });
}

std::vector<int> ChildReaper::PollFds() const {
  std::vector<int> fds;
  for (const Child& child : children_) {
    if (child.pidfd) {
      fds.push_back(child.pidfd.get());
    }
  }
  return fds;
}

}  // namespace moxvale::platform::posix
