#pragma once

// The desktop's services that need no display: the per-user single-instance
// lock, the first-run marker directory, the fatal message's line on
// standard error and starting the browser.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace moxvale::platform::x11 {

// Where the lock of this name lives: in $XDG_RUNTIME_DIR when it is set to
// an absolute path, else a per-user file in the temporary directory. A "/"
// in the name becomes "_".
std::filesystem::path SingleInstanceLockPath(std::string_view name);

// An advisory lock held for the object's lifetime.
class InstanceLock {
 public:
  // Nothing when another open file description holds the lock. A lock file
  // that cannot be opened at all takes no lock and counts as acquired, so a
  // broken runtime directory never keeps the program from starting.
  static std::optional<InstanceLock> Acquire(const std::filesystem::path& path);
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// $XDG_CONFIG_HOME/Quonley/Moxvale 2, where $XDG_CONFIG_HOME defaults to
// ~/.config.
std::filesystem::path FirstRunMarkerPath();
// Creates the directory and its parents; true exactly when this call
// created the directory itself.
bool CreateMarkerDirectory(const std::filesystem::path& path);

// Writes "caption: text" and a line end to standard error.
void WriteFatalMessage(std::string_view caption, std::string_view text);

// Starts programs without a shell and without waiting, and reaps them when
// they end so no zombie stays behind. Each child is watched through a pidfd
// the loop polls; where pidfds are missing, Reap() collects ended children
// whenever the loop wakes.
class ChildReaper {
 public:
  ChildReaper() = default;
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;
  // Reaps the children that have ended; the others are left running.
  ~ChildReaper();

  // Starts `program` (looked up in PATH) with these arguments; false when
  // it could not be started.
  bool Spawn(const char* program, const std::vector<std::string_view>& arguments);
  // Collects every child that has ended.
  void Reap();
  // The pidfds to poll for readability.
  std::vector<int> PollFds() const;
  std::size_t running() const { return children_.size(); }

 private:
  struct Child {
    pid_t pid;
    int pidfd;  // -1 without pidfd support
  };
  std::vector<Child> children_;
};

}  // namespace moxvale::platform::x11
