#pragma once

// Decoders turn a file's bytes into the device format: 44,100 Hz, two
// interleaved float channels. Every decoder delivers exactly LengthFrames()
// frames from the beginning, so a channel's length and the position it reaches
// at its end are the same number.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "playback/audio_library.h"
#include "system/unique_fd.h"

namespace moxvale::playback::audio {

inline constexpr int kDeviceRate = static_cast<int>(kDeviceFramesPerSecond);
inline constexpr int kDeviceChannels = 2;
// One frame of the device format: two 32-bit floats. Positions and lengths
// count these bytes.
inline constexpr std::int64_t kBytesPerFrame = kDeviceChannels * sizeof(float);

class Decoder {
 public:
  virtual ~Decoder() = default;

  std::int64_t LengthFrames() const { return length_; }
  std::int64_t PositionFrames() const { return position_; }

  // Writes up to out.size() / 2 frames; fewer only at the end. Past the
  // source's own end the channel is padded with silence up to the length, and
  // a source that runs longer is cut there.
  std::size_t Read(std::span<float> out);
  // Moves to a frame in [0, LengthFrames()]; false when the source refuses.
  bool Seek(std::int64_t frame);

 protected:
  explicit Decoder(std::int64_t lengthFrames) : length_(lengthFrames) {}
  // The source's own frames; 0 at its end.
  virtual std::size_t Render(float* out, std::size_t frames) = 0;
  virtual bool SeekSource(std::int64_t frame) = 0;

 private:
  std::int64_t length_;
  std::int64_t position_ = 0;
  bool sourceEnded_ = false;
};

struct OpenResult {
  std::unique_ptr<Decoder> decoder;
  AudioError error = AudioError::Ok;
};

// What fstat says makes a file the same file: an entry refused once is not
// handed to a decoder again until one of these changes.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A regular file open for reading. Decoders read it as they play, through
// positioned reads, so nothing ever holds a whole stream in memory.
class SourceFile {
 public:
  // Opens `path` without blocking (a FIFO or device swapped in under the
  // name cannot stall us) and keeps it only when it is a regular file.
  // Paths longer than PATH_MAX are refused before any file-system call.
  // Playlists written on Windows separate folders with backslashes: when
  // the path as written cannot be opened and holds one, it is tried again
  // with "/" in their place. Nothing when no regular file opens.
  static std::optional<SourceFile> Open(const std::string& path);

  // Reads up to `size` bytes at `offset`; fewer only at the end of the
  // file or on a read error.
  std::size_t ReadAt(std::int64_t offset, void* into, std::size_t size) const;
  std::int64_t size() const { return identity_.size; }
  const FileIdentity& identity() const { return identity_; }
  const std::string& path() const { return path_; }

 private:
  static std::optional<SourceFile> OpenExactPath(const std::string& path);
  SourceFile(system::UniqueFd fd, FileIdentity identity, std::string path)
      : fd_(std::move(fd)), identity_(identity), path_(std::move(path)) {}
  system::UniqueFd fd_;
  FileIdentity identity_;
  std::string path_;  // as opened, for messages
};

// The files a decoder refused, by path, with the identity each had then. A
// path whose file is unchanged is refused again without being read: some
// decoders leak on every failed open, and the ring retries its entries on
// every lap. Bounded by the paths asked for; safe from any thread.
class RefusedFiles {
 public:
  bool Contains(const std::string& path, const FileIdentity& identity) const;
  void Add(const std::string& path, const FileIdentity& identity);
  void Remove(const std::string& path);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, FileIdentity> files_;
};

// Streams (mp3 mp1 mp2 ogg wav aiff) through libsndfile, resampled with
// libsoxr when the file's rate differs from the device's. A file whose
// first bytes are no WAV, AIFF, Ogg or MPEG header is refused unread.
OpenResult OpenStreamDecoder(SourceFile file);

// Tracker modules through libopenmpt, played once. libopenmpt holds a
// module whole in memory, so one larger than this is refused with a line
// on standard error, as is a file libopenmpt's header probe rules out.
inline constexpr std::int64_t kMaxModuleBytes = std::int64_t{128} << 20;
OpenResult OpenModuleDecoder(SourceFile file);

}  // namespace moxvale::playback::audio
