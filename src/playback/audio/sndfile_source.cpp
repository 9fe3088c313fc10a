/*
 * Decodes an audio file through libsndfile, reading its bytes from a SourceFile instead of a path.
 * The constructor moves the file into a heap Reader, opens it with sf_open_virtual and the
 * sourceIo table, and passes channels, rate and frame count to SetFormat. Read and Seek go
 * straight to libsndfile, whose byte reads come back through Reader's callbacks.
 */
#include "playback/audio/sndfile_source.h"

#include <algorithm>
#include <cstdio>

namespace moxvale::playback::audio {

// libsndfile's virtual I/O over the file: its own offset, positioned reads.
struct SndfileSource::Reader {
  SourceFile file;
  sf_count_t offset = 0;

  static Reader& Of(void* user) { return *static_cast<Reader*>(user); }

  static sf_count_t Size(void* user) { return Of(user).file.size(); }
  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    Reader& r = Of(user);
    const sf_count_t base = whence == SEEK_CUR ? r.offset : whence == SEEK_END ? Size(user) : 0;
    const sf_count_t target = base + offset;
    if (target < 0) {
      return -1;
    }
    r.offset = target;
    return r.offset;
  }
  static sf_count_t Read(void* ptr, sf_count_t count, void* user) {
    Reader& r = Of(user);
    // Returning here keeps a negative count from turning into a huge length in the size_t cast
    // below.
    if (count <= 0) {
      return 0;
    }
    // The offset advances only by the bytes ReadAt reports, so a short read near the end leaves it
    // at the true position.
    const auto got = static_cast<sf_count_t>(r.file.ReadAt(r.offset, ptr, static_cast<std::size_t>(count)));
    r.offset += got;
    return got;
  }
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* user) { return Of(user).offset; }
};

namespace {

SF_VIRTUAL_IO sourceIo = {SndfileSource::Reader::Size, SndfileSource::Reader::Seek,
                          SndfileSource::Reader::Read, SndfileSource::Reader::Write,
                          SndfileSource::Reader::Tell};

}  // namespace

SndfileSource::SndfileSource(SourceFile file) : reader_(std::make_unique<Reader>(Reader{std::move(file)})) {
  SF_INFO info{};
  file_ = sf_open_virtual(&sourceIo, SFM_READ, &info, reader_.get());
  SetFormat(info.channels, info.samplerate, info.frames);
}

std::size_t SndfileSource::Read(float* out, std::size_t frames) {
  // Counts are in frames: out must hold frames times channels floats.
  return static_cast<std::size_t>(sf_readf_float(file_, out, static_cast<sf_count_t>(frames)));
}

bool SndfileSource::Seek(std::int64_t frame) {
  return sf_seek(file_, frame, SEEK_SET) >= 0;
}

SndfileSource::~SndfileSource() {
  if (file_ != nullptr) {
    sf_close(file_);
  }
}

}  // namespace moxvale::playback::audio
