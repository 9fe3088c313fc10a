/*
 * Resolves per-user paths from XDG environment variables, with fallbacks to the password database
 * and the temporary directory. It takes a single-instance lock through flock on a file kept open,
 * and creates a marker directory whose mkdir result tells whether this run made it. It also writes
 * fatal messages to standard error and starts detached child processes. Each child is tracked by
 * pid and pidfd until waitpid collects it.
 */
#include "platform/x11/process_services.h"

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

// Passed to posix_spawnp, so children get this process's environment.
extern char** environ;

namespace moxvale::platform::x11 {

namespace {

// An environment variable holding an absolute path, as the XDG base
// directory rules ask; nothing otherwise.
std::optional<std::filesystem::path> AbsoluteFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  // Empty or relative values count as unset.
  if (value == nullptr || value[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(value);
}

std::filesystem::path HomeDirectory() {
  if (const auto home = AbsoluteFromEnvironment("HOME")) {
    return *home;
  }
  // Used when HOME is unset or relative; "/" is the last resort.
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

}  // namespace

std::filesystem::path SingleInstanceLockPath(std::string_view name) {
  std::string file(name);
  // Keeps the name a single path component, so "a/b" becomes "a_b.lock".
  std::ranges::replace(file, '/', '_');
  if (const auto runtime = AbsoluteFromEnvironment("XDG_RUNTIME_DIR")) {
    return *runtime / (file + ".lock");
  }
  std::error_code error;
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) {
    temp = "/tmp";
  }
  // The uid keeps users of a shared temporary directory apart: name "x" with uid 1000 gives
  // "/tmp/x-1000.lock".
  return temp / (file + "-" + std::to_string(getuid()) + ".lock");
}

std::optional<InstanceLock> InstanceLock::Acquire(const std::filesystem::path& path) {
  // O_NOFOLLOW: a symbolic link planted in a shared temporary directory
  // must not make us create or lock another file.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A lock holding -1 owns no descriptor but still counts as acquired.
    return InstanceLock(-1);
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is read before close(), which may change it. Errors other than EWOULDBLOCK also count
    // as acquired.
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    if (held) {
      return std::nullopt;
    }
    return InstanceLock(-1);
  }
  // The lock lasts as long as the descriptor stays open, and O_CLOEXEC keeps started children from
  // inheriting it.
  return InstanceLock(fd);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  // Self-move guard: without it, the descriptor would be closed and then kept.
  if (this != &other) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

std::filesystem::path FirstRunMarkerPath() {
  const std::filesystem::path config =
      AbsoluteFromEnvironment("XDG_CONFIG_HOME").value_or(HomeDirectory() / ".config");
  return config / "Quonley" / "Moxvale 2";
}

bool CreateMarkerDirectory(const std::filesystem::path& path) {
  std::error_code error;
  // Errors here are ignored; mkdir below reports any real failure by returning nonzero.
  std::filesystem::create_directories(path.parent_path(), error);
  // mkdir itself tells whether this call created the directory: EEXIST
  // when it was there already, whoever made it.
  return mkdir(path.c_str(), 0777) == 0;
}

void WriteFatalMessage(std::string_view caption, std::string_view text) {
  // %.*s with explicit lengths, because string_view data need not end in a null.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
}

ChildReaper::~ChildReaper() {
  // Reap() collects the children that have ended and closes their pidfds. Children still running
  // keep going, but their pidfds are closed here.
  Reap();
  for (const Child& child : children_) {
    if (child.pidfd >= 0) {
      close(child.pidfd);
    }
  }
}

bool ChildReaper::Spawn(const char* program, const std::vector<std::string_view>& arguments) {
  std::vector<std::string> storage;
  storage.reserve(arguments.size() + 1);
  storage.emplace_back(program);
  for (const std::string_view argument : arguments) {
    storage.emplace_back(argument);
  }
  std::vector<char*> argv;
  // argv points into storage, which must outlive the posix_spawnp call.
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
  // posix_spawnp returns an error number instead of setting errno; any nonzero result means the
  // program did not start.
  const int result = posix_spawnp(&pid, program, nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    return false;
  }
  // pidfd_open goes through syscall(). On failure -1 is stored, and the child is still collected
  // by Reap().
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    // Close-on-exec, so later children do not inherit this pidfd.
    fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  }
  children_.push_back({pid, pidfd});
  return true;
}

void ChildReaper::Reap() {
  std::erase_if(children_, [](const Child& child) {
    int status = 0;
    // 0 means the child is still running. Any other result, including an error, drops the entry.
    if (waitpid(child.pid, &status, WNOHANG) == 0) {
      return false;  // still running
    }
    if (child.pidfd >= 0) {
      close(child.pidfd);
    }
    return true;
  });
}

std::vector<int> ChildReaper::PollFds() const {
  // Children without a pidfd are left out and are found only by Reap().
  std::vector<int> fds;
  for (const Child& child : children_) {
    if (child.pidfd >= 0) {
      fds.push_back(child.pidfd);
    }
  }
  return fds;
}

}  // namespace moxvale::platform::x11
