#include "playback/audio/module_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace moxvale::playback::audio {
namespace {

// Some trackers wrote their last sample a few bytes short; such a module
// plays as its authors heard it.
constexpr std::uint64_t kShortTail = 1024;

// Reads little- and big-endian fields of a module and collects the spans of
// data its tables point to. A field read past the end marks the file cut
// off (and reads as 0, so every walk ends).
class LayoutReader {
 public:
  explicit LayoutReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  std::uint64_t U8(std::uint64_t at) { return Has(at, 1) ? bytes_[at] : 0; }
  std::uint64_t U16(std::uint64_t at) {
    return Has(at, 2) ? bytes_[at] | std::uint64_t{bytes_[at + 1]} << 8 : 0;
  }
  std::uint64_t U16Be(std::uint64_t at) {
    return Has(at, 2) ? std::uint64_t{bytes_[at]} << 8 | bytes_[at + 1] : 0;
  }
  std::uint64_t U32(std::uint64_t at) { return Has(at, 4) ? U16(at) | U16(at + 2) << 16 : 0; }
  bool Tag(std::uint64_t at, const char* text) {
    const std::size_t length = std::strlen(text);
    return at + length <= bytes_.size() && std::memcmp(bytes_.data() + at, text, length) == 0;
  }

  // `length` bytes of patterns or samples at `offset`.
  void Data(std::uint64_t offset, std::uint64_t length) {
    if (length > 0) {
      data_.push_back({offset, length});
    }
  }
  bool cut() const { return cut_; }

  // Every header was read whole, and every span of data lies inside the
  // file; the one that starts last may miss up to kShortTail bytes.
  bool Complete() {
    if (cut_) {
      return false;
    }
    std::sort(data_.begin(), data_.end(), [](const Span& a, const Span& b) { return a.offset < b.offset; });
    for (std::size_t i = 0; i < data_.size(); ++i) {
      const Span& span = data_[i];
      if (span.offset >= bytes_.size()) {
        return false;
      }
      const std::uint64_t slack = i + 1 == data_.size() ? kShortTail : 0;
      if (span.length > bytes_.size() - span.offset + slack) {
        return false;
      }
    }
    return true;
  }

 private:
  struct Span {
    std::uint64_t offset;
    std::uint64_t length;
  };

  bool Has(std::uint64_t at, std::uint64_t size) {
    if (at > bytes_.size() || size > bytes_.size() - at) {
      cut_ = true;
      return false;
    }
    return true;
  }

  std::span<const unsigned char> bytes_;
  std::vector<Span> data_;
  bool cut_ = false;
};

// ProTracker and its relatives: 31 sample headers, the order list, a
// four-byte tag naming the channel count, then the patterns up to the
// highest one played, then the samples one after the other.
bool WalkMod(LayoutReader& file, int channels) {
  constexpr std::uint64_t kHeaderBytes = 1084;
  const std::uint64_t orders = std::clamp<std::uint64_t>(file.U8(950), 1, 128);
  std::uint64_t patterns = 0;
  for (std::uint64_t i = 0; i < orders; ++i) {
    patterns = std::max(patterns, file.U8(952 + i) + 1);
  }
  const std::uint64_t patternBytes = 64 * 4 * static_cast<std::uint64_t>(channels);
  std::uint64_t at = kHeaderBytes;
  for (std::uint64_t i = 0; i < patterns; ++i, at += patternBytes) {
    file.Data(at, patternBytes);
  }
  for (std::uint64_t s = 0; s < 31; ++s) {
    const std::uint64_t length = file.U16Be(20 + 30 * s + 22) * 2;
    file.Data(at, length);
    at += length;
  }
  return file.Complete();
}

int ModChannels(LayoutReader& file) {
  for (const char* tag : {"M.K.", "M!K!", "M&K!", "FLT4", "4CHN", "NSMS", "LARD", "PATT"}) {
    if (file.Tag(1080, tag)) {
      return 4;
    }
  }
  for (const char* tag : {"FLT8", "OKTA", "OCTA", "CD81", "8CHN"}) {
    if (file.Tag(1080, tag)) {
      return 8;
    }
  }
  const std::uint64_t a = file.U8(1080);
  const std::uint64_t b = file.U8(1081);
  const auto digit = [](std::uint64_t c) { return c >= '0' && c <= '9'; };
  if (digit(a) && file.Tag(1081, "CHN")) {
    return static_cast<int>(a - '0');
  }
  if (digit(a) && digit(b) && (file.Tag(1082, "CH") || file.Tag(1082, "CN"))) {
    return static_cast<int>((a - '0') * 10 + (b - '0'));
  }
  return 0;  // a tag we do not know (or the old 15-sample layout)
}

// FastTracker 2 (version 1.04): the header, each pattern's header and
// packed data, then each instrument with its sample headers followed by
// their data.
bool WalkXm(LayoutReader& file) {
  if (file.U16(58) != 0x0104) {
    return true;  // the older layouts are rare; libopenmpt decides
  }
  const std::uint64_t patterns = file.U16(70);
  const std::uint64_t instruments = file.U16(72);
  std::uint64_t at = 60 + file.U32(60);
  for (std::uint64_t i = 0; i < patterns && !file.cut(); ++i) {
    const std::uint64_t length = std::max<std::uint64_t>(file.U32(at), 9) + file.U16(at + 7);
    file.Data(at, length);
    at += length;
  }
  for (std::uint64_t i = 0; i < instruments && !file.cut(); ++i) {
    const std::uint64_t samples = file.U16(at + 27);
    const std::uint64_t sampleHeader = samples > 0 ? file.U32(at + 29) : 0;
    const std::uint64_t headerStep = sampleHeader == 0 ? 40 : sampleHeader;
    at += std::max<std::uint64_t>(file.U32(at), 29);
    std::uint64_t data = at + samples * headerStep;
    for (std::uint64_t s = 0; s < samples && !file.cut(); ++s, at += headerStep) {
      const std::uint64_t length = file.U32(at);
      // 0xAD in the reserved byte: 4-bit ADPCM, a 16-byte table then half a byte a sample.
      const std::uint64_t bytes = file.U8(at + 17) == 0xAD ? 16 + (length + 1) / 2 : length;
      file.Data(data, bytes);
      data += bytes;
    }
    at = data;
  }
  return file.Complete();
}

// Scream Tracker 3: paragraph pointers (in 16-byte units) to instruments and
// patterns; each sampled instrument points to its data.
bool WalkS3m(LayoutReader& file) {
  const std::uint64_t orders = file.U16(32);
  const std::uint64_t instruments = file.U16(34);
  const std::uint64_t patterns = file.U16(36);
  const std::uint64_t pointers = 96 + orders;
  for (std::uint64_t i = 0; i < instruments && !file.cut(); ++i) {
    const std::uint64_t at = file.U16(pointers + 2 * i) * 16;
    if (at == 0) {
      continue;
    }
    file.Data(at, 80);
    if (file.U8(at) != 1) {
      continue;  // no sample (empty or AdLib)
    }
    const std::uint64_t data = (file.U8(at + 13) << 16 | file.U16(at + 14)) * 16;
    const std::uint64_t flags = file.U8(at + 31);
    file.Data(data, file.U32(at + 16) * (flags & 4 ? 2 : 1) * (flags & 2 ? 2 : 1));
  }
  for (std::uint64_t i = 0; i < patterns && !file.cut(); ++i) {
    const std::uint64_t at = file.U16(pointers + 2 * instruments + 2 * i) * 16;
    if (at != 0) {
      file.Data(at, std::max<std::uint64_t>(file.U16(at), 2));
    }
  }
  return file.Complete();
}

// Impulse Tracker: 32-bit offsets to instruments, sample headers and
// patterns; each sample header points to its data.
bool WalkIt(LayoutReader& file) {
  const std::uint64_t orders = file.U16(0x20);
  const std::uint64_t instruments = file.U16(0x22);
  const std::uint64_t samples = file.U16(0x24);
  const std::uint64_t patterns = file.U16(0x26);
  const std::uint64_t offsets = 0xC0 + orders;
  for (std::uint64_t i = 0; i < instruments && !file.cut(); ++i) {
    file.Data(file.U32(offsets + 4 * i), 1);
  }
  for (std::uint64_t i = 0; i < samples && !file.cut(); ++i) {
    const std::uint64_t at = file.U32(offsets + 4 * (instruments + i));
    if (at == 0) {
      continue;
    }
    file.Data(at, 0x50);
    const std::uint64_t flags = file.U8(at + 0x12);
    const std::uint64_t length = file.U32(at + 0x30);
    if ((flags & 1) == 0 || length == 0) {
      continue;  // no data
    }
    // Compressed data is a chain of blocks; its start at least must be there.
    const std::uint64_t bytes = flags & 8 ? 1 : length * (flags & 2 ? 2 : 1) * (flags & 4 ? 2 : 1);
    file.Data(file.U32(at + 0x48), bytes);
  }
  for (std::uint64_t i = 0; i < patterns && !file.cut(); ++i) {
    const std::uint64_t at = file.U32(offsets + 4 * (instruments + samples + i));
    if (at != 0) {
      file.Data(at, 8 + file.U16(at));
    }
  }
  return file.Complete();
}

}  // namespace

bool ModuleDataComplete(std::span<const unsigned char> bytes) {
  LayoutReader file(bytes);
  if (file.Tag(0, "Extended Module: ")) {
    return WalkXm(file);
  }
  if (file.Tag(0, "IMPM")) {
    return WalkIt(file);
  }
  if (file.Tag(44, "SCRM")) {
    return WalkS3m(file);
  }
  if (const int channels = ModChannels(file); channels > 0) {
    return WalkMod(file, channels);
  }
  return true;
}

}  // namespace moxvale::playback::audio
