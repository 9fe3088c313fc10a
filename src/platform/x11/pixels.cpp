#include "platform/x11/pixels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace moxvale::platform::x11 {

namespace {

// c * a / 255 rounded to nearest, exact for all 8-bit c and a, in 16-bit
// arithmetic (c * a + 128 + 255 < 65536) so the byte loop vectorizes.
constexpr std::uint8_t ScaleChannel(std::uint16_t c, std::uint16_t a) {
  const auto t = static_cast<std::uint16_t>(c * a + 128);
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// Blocks of 16 bytes with a fixed trip count, which the vectorizer takes at
// -O2 too (its cheapest cost model allows no remainder loop); restrict
// tells it the two buffers never overlap.
void ScaleBytes(const std::uint8_t* __restrict from, std::uint8_t* __restrict to, std::size_t count,
                std::uint16_t alpha) {
  constexpr std::size_t kBlock = 16;
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    for (std::size_t j = 0; j < kBlock; ++j) {
      to[i + j] = ScaleChannel(from[i + j], alpha);
    }
  }
  for (; i < count; ++i) {
    to[i] = ScaleChannel(from[i], alpha);
  }
}

// The runs [x, x + width) of one row, as (x, width) pairs.
void RowRuns(const std::uint32_t* row, int width, std::vector<std::pair<short, unsigned short>>& runs) {
  runs.clear();
  int x = 0;
  while (x < width) {
    while (x < width && gfx::AlphaOf(row[x]) == 0) {
      ++x;
    }
    const int start = x;
    while (x < width && gfx::AlphaOf(row[x]) != 0) {
      ++x;
    }
    if (x > start) {
      runs.emplace_back(static_cast<short>(start), static_cast<unsigned short>(x - start));
    }
  }
}

}  // namespace

void ScaleByConstantAlpha(std::span<const std::uint32_t> source, std::span<std::uint32_t> target,
                          std::uint8_t alpha) {
  const std::size_t count = std::min(source.size(), target.size());
  if (alpha == 255) {
    std::memcpy(target.data(), source.data(), count * sizeof(std::uint32_t));
    return;
  }
  // Premultiplied pixels scale alike in all four channels: byte by byte.
  ScaleBytes(reinterpret_cast<const std::uint8_t*>(source.data()),
             reinterpret_cast<std::uint8_t*>(target.data()), count * 4, alpha);
}

void CopyArea(const gfx::Bitmap& from, gfx::Bitmap& to, gfx::Rect area) {
  const auto bytes = static_cast<std::size_t>(area.width) * sizeof(std::uint32_t);
  for (int y = area.y; y < area.bottom(); ++y) {
    std::memcpy(to.row(y) + area.x, from.row(y) + area.x, bytes);
  }
}

void VisibleMask::Reset(int width, int height) {
  wordsPerRow_ = (width + 63) / 64;
  bits_.assign(static_cast<std::size_t>(wordsPerRow_) * static_cast<std::size_t>(height), 0);
}

namespace {

constexpr std::uint32_t kVisible = 0x01000000;  // the least pixel with alpha above 0

// Bit j set when pixel j of the `count` (at most 64) has alpha above 0.
// A whole word goes through bytes (a loop that vectorizes) packed eight at
// a time by one multiplication: the bytes' low bits, 0 or 1, land in the
// top byte in order, and no two partial products meet.
std::uint64_t VisibleBits(const std::uint32_t* __restrict pixels, int count) {
  if (count == 64 && std::endian::native == std::endian::little) {
    std::array<std::uint8_t, 64> bytes{};
    for (std::size_t j = 0; j < bytes.size(); ++j) {
      bytes[j] = pixels[j] >= kVisible ? 1 : 0;
    }
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < 8; ++k) {
      std::uint64_t eight = 0;
      std::memcpy(&eight, bytes.data() + 8 * k, sizeof eight);
      bits |= ((eight * 0x0102040810204080) >> 56) << (8 * k);
    }
    return bits;
  }
  std::uint64_t bits = 0;
  for (int j = 0; j < count; ++j) {
    bits |= pixels[j] >= kVisible ? std::uint64_t{1} << j : 0;
  }
  return bits;
}

}  // namespace

bool VisibleMask::Update(const gfx::Bitmap& picture, gfx::Rect area) {
  const int width = picture.width();
  std::uint64_t differs = 0;
  for (int y = area.y; y < area.bottom(); ++y) {
    const std::uint32_t* row = picture.row(y);
    std::uint64_t* words =
        bits_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(wordsPerRow_);
    // A word at a time: the bits of its pixels, of which the area's replace
    // the ones recorded (pixels outside the damage may have been drawn
    // without a present yet, and are recorded when theirs comes).
    for (int word = area.x / 64; word * 64 < area.right(); ++word) {
      const int first = word * 64;
      const int from = std::max(area.x, first) - first;
      const int to = std::min(area.right(), first + 64) - first;
      const std::uint64_t covered =
          (to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1) & ~((std::uint64_t{1} << from) - 1);
      const std::uint64_t visible = VisibleBits(row + first, std::min(64, width - first)) & covered;
      std::uint64_t& recorded = words[word];
      differs |= (recorded & covered) ^ visible;
      recorded = (recorded & ~covered) | visible;
    }
  }
  return differs != 0;
}

std::vector<XRectangle> OpaqueRectangles(const gfx::Bitmap& picture) {
  std::vector<XRectangle> rectangles;
  std::vector<std::pair<short, unsigned short>> band;
  std::vector<std::pair<short, unsigned short>> runs;
  std::size_t bandStart = 0;  // index of the band's first rectangle
  for (int y = 0; y < picture.height(); ++y) {
    RowRuns(picture.row(y), picture.width(), runs);
    if (y > 0 && runs == band && !runs.empty()) {
      // The same runs as the row above: the band grows by one row.
      for (std::size_t i = bandStart; i < rectangles.size(); ++i) {
        ++rectangles[i].height;
      }
      continue;
    }
    band = runs;
    bandStart = rectangles.size();
    for (const auto& [x, width] : runs) {
      rectangles.push_back(XRectangle{x, static_cast<short>(y), width, 1});
    }
  }
  return rectangles;
}

}  // namespace moxvale::platform::x11
