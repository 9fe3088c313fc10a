#pragma once

// A libsndfile handle that reads a file's bytes from memory.

#include <sndfile.h>

#include <memory>
#include <vector>

namespace moxvale::playback::audio {

class MemorySndfile {
 public:
  // Opens the bytes for reading; get() is null when libsndfile refuses them.
  explicit MemorySndfile(std::vector<unsigned char> bytes);
  MemorySndfile(const MemorySndfile&) = delete;
  MemorySndfile& operator=(const MemorySndfile&) = delete;
  ~MemorySndfile();

  SNDFILE* get() const { return file_; }
  const SF_INFO& info() const { return info_; }

  struct Bytes;  // the virtual I/O's state

 private:
  std::unique_ptr<Bytes> bytes_;  // read by file_ until it closes
  SF_INFO info_{};
  SNDFILE* file_ = nullptr;
};

}  // namespace moxvale::playback::audio
