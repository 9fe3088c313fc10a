/*
 * Scans an XSETTINGS blob in one forward pass for an integer setting of a given name. Reader holds
 * the offset and the byte order, and the blob's first byte sets that order. Each setting's value
 * is then stepped over by its type until the name matches. A short read or an unknown type ends
 * the scan with nothing.
 */
#include "platform/x11/xsettings.h"

namespace moxvale::platform::x11 {

namespace {

// Reads the blob front to back in the byte order its first byte names;
// every read checks the bounds.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool Skip(std::size_t count) {
    // The offset never passes the size, so this subtraction cannot wrap.
    if (bytes_.size() - offset_ < count) {
      return false;
    }
    offset_ += count;
    return true;
  }
  std::optional<std::uint32_t> Read(std::size_t width) {
    if (bytes_.size() - offset_ < width) {
      return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      // Little-endian takes the bytes last to first: 01 02 read at width 2 gives 0x0201, and
      // big-endian gives 0x0102.
      const std::size_t index = bigEndian_ ? i : width - 1 - i;
      value = (value << 8) | bytes_[offset_ + index];
    }
    offset_ += width;
    return value;
  }
  std::optional<std::string_view> ReadText(std::size_t length) {
    if (bytes_.size() - offset_ < length) {
      return std::nullopt;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes_.data() + offset_), length);
    offset_ += length;
    return text;
  }
  void SetBigEndian(bool value) { bigEndian_ = value; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
  bool bigEndian_ = false;
};

// Rounds up to a multiple of four: 5 gives 8, and 4 stays 4.
constexpr std::size_t Padded(std::size_t length) {
  return (length + 3) & ~std::size_t{3};
}

enum SettingType : std::uint32_t { kInteger = 0, kString = 1, kColor = 2 };

}  // namespace

std::optional<std::int32_t> FindIntegerSetting(std::span<const std::uint8_t> blob, std::string_view name) {
  if (blob.empty()) {
    return std::nullopt;
  }
  Reader reader(blob);
  reader.SetBigEndian(blob[0] == 1);
  std::optional<std::uint32_t> count;
  // Skips the order byte and three more, drops the next four bytes, then reads the count; a count
  // of 0 yields nothing.
  if (!reader.Skip(4) || !reader.Read(4) || !(count = reader.Read(4))) {
    return std::nullopt;
  }
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto type = reader.Read(1);
    std::optional<std::uint32_t> nameLength;
    if (!type || !reader.Skip(1) || !(nameLength = reader.Read(2))) {
      return std::nullopt;
    }
    const auto settingName = reader.ReadText(*nameLength);
    // Drops the name's padding and the four bytes that follow it.
    if (!settingName || !reader.Skip(Padded(*nameLength) - *nameLength) || !reader.Read(4)) {
      return std::nullopt;
    }
    switch (*type) {
      case kInteger: {
        const auto value = reader.Read(4);
        if (!value) {
          return std::nullopt;
        }
        // The first integer entry of that name wins; a same-named entry of another type is stepped
        // over and the scan goes on.
        if (*settingName == name) {
          return static_cast<std::int32_t>(*value);
        }
        break;
      }
      case kString: {
        const auto length = reader.Read(4);
        if (!length || !reader.Skip(Padded(*length))) {
          return std::nullopt;
        }
        break;
      }
      case kColor:
        if (!reader.Skip(8)) {
          return std::nullopt;
        }
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace moxvale::platform::x11
