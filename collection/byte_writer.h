// Little helpers for laying out binary files: little- and big-endian integers,
// fixed-size text fields, and patching offsets written before they are known.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace moxvale::collection {

class ByteWriter {
 public:
  size_t Size() const { return bytes_.size(); }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

  void U8(int v) { bytes_.push_back(static_cast<uint8_t>(v)); }
  void U16(int v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void U32(uint32_t v) {
    U16(static_cast<int>(v & 0xFFFF));
    U16(static_cast<int>(v >> 16));
  }
  void U16Be(int v) {
    U8((v >> 8) & 0xFF);
    U8(v & 0xFF);
  }
  // Text cut or zero-padded to exactly `size` bytes.
  void Text(std::string_view text, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      U8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    }
  }
  void Zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
  void AlignTo(size_t alignment) {
    while (bytes_.size() % alignment != 0) {
      U8(0);
    }
  }
  void PatchU16(size_t at, int v) {
    bytes_[at] = static_cast<uint8_t>(v & 0xFF);
    bytes_[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  void PatchU32(size_t at, uint32_t v) {
    PatchU16(at, static_cast<int>(v & 0xFFFF));
    PatchU16(at + 2, static_cast<int>(v >> 16));
  }
  void PatchU8(size_t at, int v) { bytes_[at] = static_cast<uint8_t>(v); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace moxvale::collection
