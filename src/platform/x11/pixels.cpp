#include "platform/x11/pixels.h"

#include <algorithm>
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

bool VisibleMask::Update(const gfx::Bitmap& picture, gfx::Rect area) {
  constexpr std::uint32_t kVisible = 0x01000000;  // the least pixel with alpha above 0
  bool changed = false;
  for (int y = area.y; y < area.bottom(); ++y) {
    const std::uint32_t* row = picture.row(y);
    std::uint64_t* words =
        bits_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(wordsPerRow_);
    // A word at a time: the bits of the area's pixels in it, against the
    // ones recorded.
    for (int x = area.x; x < area.right();) {
      const int word = x / 64;
      const int end = std::min(area.right(), (word + 1) * 64);
      std::uint64_t covered = 0;
      std::uint64_t visible = 0;
      for (int i = x; i < end; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        covered |= bit;
        visible |= row[i] >= kVisible ? bit : 0;
      }
      std::uint64_t& recorded = words[word];
      changed = changed || (recorded & covered) != visible;
      recorded = (recorded & ~covered) | visible;
      x = end;
    }
  }
  return changed;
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
