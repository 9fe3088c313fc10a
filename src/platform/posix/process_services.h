#pragma once

// The desktop's services that need no display: the per-user single-instance
// lock, the first-run marker directory, the fatal message's line on
// standard error and starting the browser.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "system/unique_fd.h"

namespace moxvale::platform::posix {

// The places the lock file of this name may live, in the order they are
// tried: in the private directory "moxvale2" of $XDG_RUNTIME_DIR (when it
// is set to an absolute path), then in the private directory "moxvale2" of
// the user's state directory ($XDG_STATE_HOME when absolute, else
// ~/.local/state). A "/" in the name becomes "_".
std::vector<std::filesystem::path> SingleInstanceLockPaths(std::string_view name);

struct LockAttempt;

// Takes the lock file `file` in a directory that is ours: created 0700
// (with its missing parents) when missing, else a real directory (not a link) owned by us, its mode
// tightened to 0700. The file is opened without following links and
// without blocking, must be a regular file owned by us, and is tightened
// to 0600. Whatever someone planted there makes the place unusable rather
// than taking a lock nobody else would see.
LockAttempt TryInstanceLock(const std::filesystem::path& file);

// An advisory lock held for the object's lifetime.
class InstanceLock {
 public:
  // Takes the lock of `name` in the first of its places that is usable.
  // Nothing when another process holds it. When no place is usable the
  // program runs without the lock, saying so in one line on standard error.
  static std::optional<InstanceLock> Acquire(std::string_view name);

 private:
  friend LockAttempt TryInstanceLock(const std::filesystem::path& file);
  explicit InstanceLock(system::UniqueFd fd) : fd_(std::move(fd)) {}
  system::UniqueFd fd_;  // none when running without the lock
};

struct LockAttempt {
  enum class Result {
    Acquired,  // `lock` holds it
    Held,      // another open file description holds it
    Unusable,  // the place is not one we can trust or use
  };
  Result result = Result::Unusable;
  std::optional<InstanceLock> lock;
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
    system::UniqueFd pidfd;  // none without pidfd support
  };
  std::vector<Child> children_;
};

}  // namespace moxvale::platform::posix
