/*
 * Converts between PNG bytes and Bitmaps through libpng's simplified png_image interface, keeping
 * the stored samples exactly as written, and wraps a PNG in the cursor header. One template,
 * Decode, does all the reading. It learns the size from the header, asks its caller for a bitmap
 * of that size, then fills it; DecodeImage allocates a new bitmap this way and DecodeImageInto
 * reuses one. Encoding first unpacks each ARGB word into R, G, B, A bytes.
 */
#include "gfx/image_codec.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace moxvale::gfx {
namespace {

constexpr std::string_view kCursorMagic = "MXCURSOR";
// Eight magic bytes plus two 16-bit hot-spot values; the PNG starts right after them.
constexpr std::size_t kCursorHeader = 12;

}  // namespace

namespace {

// Reads the PNG's header, then its pixels into the bitmap `target` gives
// for the image's size (null: none).
template <typename Target>
bool Decode(std::span<const std::byte> png, Target&& target) {
  png_image image;
  // The simplified API needs a zeroed structure with its version set before any read.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
    return false;
  }
  Bitmap* bitmap = target(static_cast<int>(image.width), static_cast<int>(image.height));
  if (bitmap == nullptr) {
    png_image_free(&image);
    return false;
  }
  // Straight into the bitmap: its ARGB words are B, G, R, A bytes in a
  // little-endian memory and A, R, G, B in a big-endian one. Samples as
  // stored: no gamma or alpha processing happens for 8-bit formats.
  image.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
  // A row stride of 0 lets libpng use the natural stride of width x 4 bytes, which is the Bitmap's
  // own row layout.
  if (png_image_finish_read(&image, nullptr, bitmap->pixels().data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace

std::optional<Bitmap> DecodeImage(std::span<const std::byte> png) {
  std::optional<Bitmap> bitmap;
  if (!Decode(png, [&bitmap](int width, int height) { return &bitmap.emplace(width, height); })) {
    return std::nullopt;
  }
  return bitmap;
}

bool DecodeImageInto(std::span<const std::byte> png, Bitmap& target) {
  return Decode(png, [&target](int width, int height) {
    // An empty target, or one of another size, yields null, so Decode stops before writing any
    // pixel.
    return width == target.width() && height == target.height() && !target.empty() ? &target : nullptr;
  });
}

std::vector<std::byte> EncodeImage(const Bitmap& bitmap) {
  std::vector<std::uint8_t> bytes(bitmap.pixels().size() * 4);
  auto pixels = bitmap.pixels();
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint32_t p = pixels[i];
    bytes[i * 4 + 0] = static_cast<std::uint8_t>(RedOf(p));
    bytes[i * 4 + 1] = static_cast<std::uint8_t>(GreenOf(p));
    bytes[i * 4 + 2] = static_cast<std::uint8_t>(BlueOf(p));
    bytes[i * 4 + 3] = static_cast<std::uint8_t>(AlphaOf(p));
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(bitmap.width());
  image.height = static_cast<png_uint_32>(bitmap.height());
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first pass only measures the encoded size, so the output buffer can be allocated once; an
  // empty bitmap gives an empty result.
  if (bitmap.empty() || png_image_write_get_memory_size(image, size, 0, bytes.data(), 0, nullptr) == 0) {
    return {};
  }
  std::vector<std::byte> out(size);
  if (png_image_write_to_memory(&image, out.data(), &size, 0, bytes.data(), 0, nullptr) == 0) {
    return {};
  }
  // The write stores the length it actually used back in size, and the vector is trimmed to it.
  out.resize(size);
  return out;
}

std::optional<CursorImage> DecodeCursor(std::span<const std::byte> bytes) {
  if (bytes.size() < kCursorHeader ||
      std::memcmp(bytes.data(), kCursorMagic.data(), kCursorMagic.size()) != 0) {
    return std::nullopt;
  }
  auto u16 = [&](std::size_t at) {
    // Little-endian: the bytes 0x05, 0x01 give 5 + 256 = 261.
    return static_cast<int>(std::to_integer<unsigned>(bytes[at]) |
                            (std::to_integer<unsigned>(bytes[at + 1]) << 8));
  };
  auto image = DecodeImage(bytes.subspan(kCursorHeader));
  if (!image) {
    return std::nullopt;
  }
  CursorImage cursor{std::move(*image), u16(8), u16(10)};
  // The hot spot must name a pixel of the image; u16 never yields a negative value.
  if (cursor.hotX >= cursor.image.width() || cursor.hotY >= cursor.image.height()) {
    return std::nullopt;
  }
  return cursor;
}

std::vector<std::byte> EncodeCursor(const CursorImage& cursor) {
  std::vector<std::byte> out;
  for (char c : kCursorMagic) {
    out.push_back(static_cast<std::byte>(c));
  }
  for (int v : {cursor.hotX, cursor.hotY}) {
    out.push_back(static_cast<std::byte>(v & 0xFF));
    out.push_back(static_cast<std::byte>((v >> 8) & 0xFF));
  }
  auto png = EncodeImage(cursor.image);
  out.insert(out.end(), png.begin(), png.end());
  return out;
}

}  // namespace moxvale::gfx
