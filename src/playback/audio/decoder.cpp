#include "playback/audio/decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <utility>

#include "system/regular_file.h"

namespace moxvale::playback::audio {

std::size_t Decoder::Read(std::span<float> out) {
  const auto wanted = static_cast<std::int64_t>(out.size() / kDeviceChannels);
  const auto frames = static_cast<std::size_t>(std::clamp<std::int64_t>(length_ - position_, 0, wanted));
  std::size_t done = 0;
  while (!sourceEnded_ && done < frames) {
    const std::size_t got = Render(out.data() + done * kDeviceChannels, frames - done);
    if (got == 0) {
      sourceEnded_ = true;
    }
    done += got;
  }
  // A damaged file can decode to NaN or infinity; they would poison the mix,
  // the spectrum and the lights. They are heard as silence.
  for (float& sample : out.first(done * kDeviceChannels)) {
    sample = std::isfinite(sample) ? sample : 0.0f;
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(done * kDeviceChannels),
            out.begin() + static_cast<std::ptrdiff_t>(frames * kDeviceChannels), 0.0f);
  position_ += static_cast<std::int64_t>(frames);
  return frames;
}

bool Decoder::Seek(std::int64_t frame) {
  if (frame < 0 || frame > length_ || !SeekSource(frame)) {
    return false;
  }
  position_ = frame;
  sourceEnded_ = false;
  return true;
}

std::optional<SourceFile> SourceFile::OpenExactPath(const std::string& path) {
  auto file = system::OpenRegularFile(path.c_str());
  if (!file) {
    return std::nullopt;
  }
  const struct stat& status = file->status;
  // Decoders read from start to end: let the kernel read ahead generously.
  ::posix_fadvise(file->fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  const FileIdentity identity{
      static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
      static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
      static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
  return SourceFile(std::move(file->fd), identity, path);
}

std::optional<SourceFile> SourceFile::Open(const std::string& path) {
  // A longer name cannot name a file; refusing it here spares every
  // system call (and every copy) a megabyte-long path would cost.
  if (path.empty() || path.size() >= PATH_MAX || path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  if (auto file = OpenExactPath(path)) {
    return file;
  }
  if (path.find('\\') == std::string::npos) {
    return std::nullopt;
  }
  std::string slashed = path;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return OpenExactPath(slashed);
}

std::size_t SourceFile::ReadAt(std::int64_t offset, void* into, std::size_t size) const {
  auto* bytes = static_cast<unsigned char*>(into);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        ::pread(fd_.get(), bytes + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the end of the file, or an error: what was read stands
    }
  }
  return done;
}

bool RefusedFiles::Contains(const std::string& path, const FileIdentity& identity) const {
  const std::lock_guard lock(mutex_);
  const auto it = files_.find(path);
  return it != files_.end() && it->second == identity;
}

void RefusedFiles::Add(const std::string& path, const FileIdentity& identity) {
  const std::lock_guard lock(mutex_);
  files_.insert_or_assign(path, identity);
}

void RefusedFiles::Remove(const std::string& path) {
  const std::lock_guard lock(mutex_);
  files_.erase(path);
}

}  // namespace moxvale::playback::audio
