/*
 * Lets libsndfile read a sound file held in a byte vector. The constructor moves the bytes into a
 * heap Bytes object and passes its address, with the memoryIo callback table, to sf_open_virtual.
 * libsndfile then reads through Size, Seek, Read and Tell on that object, so the Bytes must
 * outlive file_.
 */
#include "playback/audio/sndfile_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace moxvale::playback::audio {

// libsndfile's virtual I/O over the bytes.
struct MemorySndfile::Bytes {
  std::vector<unsigned char> data;
  sf_count_t offset = 0;

  static Bytes& Of(void* user) { return *static_cast<Bytes*>(user); }

  static sf_count_t Size(void* user) { return static_cast<sf_count_t>(Of(user).data.size()); }
  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    Bytes& b = Of(user);
    // Any whence other than SEEK_CUR or SEEK_END counts from zero, as SEEK_SET does, and a target
    // past the end is kept.
    const sf_count_t base = whence == SEEK_CUR ? b.offset : whence == SEEK_END ? Size(user) : 0;
    const sf_count_t target = base + offset;
    if (target < 0) {
      return -1;
    }
    b.offset = target;
    return b.offset;
  }
  static sf_count_t Read(void* ptr, sf_count_t count, void* user) {
    Bytes& b = Of(user);
    // Past the end the remainder is negative and clamps to 0: with 100 bytes, offset 90 and count
    // 32, 10 bytes are read.
    const sf_count_t n = std::clamp<sf_count_t>(Size(user) - b.offset, 0, count);
    if (n > 0) {
      std::memcpy(ptr, b.data.data() + b.offset, static_cast<std::size_t>(n));
      b.offset += n;
    }
    return n;
  }
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* user) { return Of(user).offset; }
};

namespace {

SF_VIRTUAL_IO memoryIo = {MemorySndfile::Bytes::Size, MemorySndfile::Bytes::Seek, MemorySndfile::Bytes::Read,
                          MemorySndfile::Bytes::Write, MemorySndfile::Bytes::Tell};

}  // namespace

MemorySndfile::MemorySndfile(std::vector<unsigned char> bytes)
    : bytes_(std::make_unique<Bytes>(Bytes{std::move(bytes)})) {
  file_ = sf_open_virtual(&memoryIo, SFM_READ, &info_, bytes_.get());
}

MemorySndfile::~MemorySndfile() {
  if (file_ != nullptr) {
    sf_close(file_);
  }
}

}  // namespace moxvale::playback::audio
