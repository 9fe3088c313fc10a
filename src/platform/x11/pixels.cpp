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

// True when some pixel is transparent in one row and not in the other: the
// whole row in blocks without an early exit, so the loop vectorizes (a
// present of a changing frame scans every row whose shape stays).
bool ShapeDiffers(const std::uint32_t* __restrict a, const std::uint32_t* __restrict b, std::size_t count) {
  constexpr std::size_t kBlock = 16;
  constexpr std::uint32_t kVisible = 0x01000000;  // the least pixel with alpha above 0
  std::uint32_t differs = 0;
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    for (std::size_t j = 0; j < kBlock; ++j) {
      differs |= static_cast<std::uint32_t>((a[i + j] < kVisible) != (b[i + j] < kVisible));
    }
  }
  for (; i < count; ++i) {
    differs |= static_cast<std::uint32_t>((a[i] < kVisible) != (b[i] < kVisible));
  }
  return differs != 0;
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

AreaChange CopyArea(const gfx::Bitmap& picture, std::span<std::uint32_t> frame, gfx::Rect area) {
  AreaChange change;
  const auto width = static_cast<std::size_t>(area.width);
  for (int y = area.y; y < area.bottom(); ++y) {
    const std::uint32_t* from = picture.row(y) + area.x;
    std::uint32_t* to = frame.data() +
                        static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width()) +
                        static_cast<std::size_t>(area.x);
    if (std::memcmp(from, to, width * sizeof(std::uint32_t)) == 0) {
      continue;
    }
    change.pixels = true;
    change.shape = change.shape || ShapeDiffers(from, to, width);
    std::memcpy(to, from, width * sizeof(std::uint32_t));
  }
  return change;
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
