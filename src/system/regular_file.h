#pragma once

// Opening a file the user named where a regular file should be, safely:
// O_NONBLOCK, so that a FIFO or a device found there cannot hold the open
// (a FIFO would wait for a writer), then the type checked on the descriptor
// itself, so nothing can be swapped in between the check and the use.

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>

#include "system/unique_fd.h"

namespace moxvale::system {

struct RegularFile {
  UniqueFd fd;
  struct stat status;
};

// The file at `path` opened for reading with its status, or nothing when it
// cannot be opened or is not a regular file.
inline std::optional<RegularFile> OpenRegularFile(const char* path) {
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return RegularFile{std::move(fd), status};
}

}  // namespace moxvale::system
