/*
 * Plays Ogg Vorbis through libvorbisfile's callback interface. A Reader holds the SourceFile and
 * an offset of its own, and turns libvorbisfile's stream-style reads and seeks into positioned
 * reads. VorbisSource keeps that Reader on the heap, and libvorbisfile holds its address until
 * ov_clear. Open must succeed before Read or Seek is used. Read turns libvorbisfile's planar float
 * output into interleaved frames.
 */
#include "playback/audio/vorbis_source.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace moxvale::playback::audio {
namespace {

// libvorbisfile's callbacks over the file: its own offset, positioned reads.
struct Reader {
  SourceFile file;
  std::int64_t offset = 0;

  static Reader& Of(void* user) { return *static_cast<Reader*>(user); }

  static std::size_t Read(void* into, std::size_t size, std::size_t count, void* user) {
    Reader& r = Of(user);
    // A zero size would divide by zero in the item count below.
    if (size == 0) {
      return 0;
    }
    // Answers whole items, the way fread does. For example, size 4, count 10 and 37 bytes left
    // gives 9.
    const std::size_t got = r.file.ReadAt(r.offset, into, size * count);
    r.offset += static_cast<std::int64_t>(got);
    return got / size;
  }
  static int Seek(void* user, ogg_int64_t offset, int whence) {
    Reader& r = Of(user);
    // A seek past the end is accepted; only a target before the start is refused.
    const std::int64_t base = whence == SEEK_CUR ? r.offset : whence == SEEK_END ? r.file.size() : 0;
    if (base + offset < 0) {
      return -1;
    }
    r.offset = base + offset;
    return 0;
  }
  static long Tell(void* user) { return static_cast<long>(Of(user).offset); }
};

// There is no close callback, because the Reader and its SourceFile are released with the
// VorbisSource.
constexpr ov_callbacks kCallbacks = {Reader::Read, Reader::Seek, nullptr, Reader::Tell};

class VorbisSource final : public PcmSource {
 public:
  explicit VorbisSource(SourceFile file) : reader_(std::make_unique<Reader>(Reader{std::move(file)})) {}
  VorbisSource(const VorbisSource&) = delete;
  VorbisSource& operator=(const VorbisSource&) = delete;
  ~VorbisSource() override {
    // Clears only after ov_open_callbacks succeeded, including when Open later failed on its info
    // or length.
    if (open_) {
      ov_clear(&file_);
    }
  }

  // On failure libvorbisfile has already released what it took.
  bool Open() {
    open_ = ov_open_callbacks(reader_.get(), &file_, nullptr, 0, kCallbacks) == 0;
    if (!open_) {
      return false;
    }
    const vorbis_info* info = ov_info(&file_, -1);
    // With -1, this is the total over every link of the file. It is negative when libvorbisfile
    // cannot tell, and Open refuses that.
    const ogg_int64_t frames = ov_pcm_total(&file_, -1);
    if (info == nullptr || frames < 0) {
      return false;
    }
    SetFormat(info->channels, static_cast<int>(info->rate), frames);
    return true;
  }

  std::size_t Read(float* out, std::size_t frames) override {
    const auto channels = static_cast<std::size_t>(this->channels());
    std::size_t done = 0;
    while (done < frames) {
      float** planes = nullptr;
      int link = 0;
      // Asks for at most 4096 frames per call. The answer counts frames, and planes[c] holds
      // channel c's samples.
      const long got =
          ov_read_float(&file_, &planes, static_cast<int>(std::min<std::size_t>(frames - done, 4096)), &link);
      if (got == OV_HOLE) {
        continue;  // a gap in the pages: the samples after it follow
      }
      if (got <= 0) {
        break;  // the end, or damage it cannot read past
      }
      // A chained file whose next link has another layout ends here.
      const vorbis_info* info = ov_info(&file_, link);
      if (info == nullptr || static_cast<std::size_t>(info->channels) != channels || info->rate != rate()) {
        break;
      }
      // Planar to interleaved: frame i of channel c goes to (done + i) * channels + c. For
      // example, stereo with done 0 puts frame 3's second channel at index 7.
      for (long i = 0; i < got; ++i) {
        for (std::size_t c = 0; c < channels; ++c) {
          out[(done + static_cast<std::size_t>(i)) * channels + c] = planes[c][i];
        }
      }
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  bool Seek(std::int64_t frame) override { return ov_pcm_seek(&file_, frame) == 0; }

 private:
  std::unique_ptr<Reader> reader_;  // read by file_ until it is cleared
  OggVorbis_File file_{};
  bool open_ = false;
};

}  // namespace

bool IsOggVorbis(std::span<const unsigned char> head) {
  if (head.size() < 27 || std::memcmp(head.data(), "OggS", 4) != 0) {
    return false;
  }
  // Byte 26 counts the segment table's entries, and the first packet follows the 27-byte header
  // and that table. With 1 segment it starts at 28, so 35 bytes must be present.
  const std::size_t packet = 27 + std::size_t{head[26]};
  return head.size() >= packet + 7 && head[packet] == 0x01 &&
         std::memcmp(head.data() + packet + 1, "vorbis", 6) == 0;
}

std::unique_ptr<PcmSource> OpenVorbisSource(SourceFile file) {
  auto source = std::make_unique<VorbisSource>(std::move(file));
  // A refused file, or one with no info or length, answers null here.
  if (!source->Open()) {
    return nullptr;
  }
  return source;
}

}  // namespace moxvale::playback::audio
