#include "platform/x11/pixels.h"

#include <algorithm>
#include <cstring>

namespace moxvale::platform::x11 {

namespace {

// Two channels at once, each in its own 16-bit lane: c * a / 255 rounded to
// nearest, exact for all 8-bit c and a. No lane overflows (c * a + 128 +
// 255 < 65536), so the plain loop vectorizes.
constexpr std::uint32_t ScaleLanes(std::uint32_t lanes, std::uint32_t a) {
  const std::uint32_t t = lanes * a + 0x00800080u;
  return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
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
  const std::uint32_t a = alpha;
  const std::uint32_t* __restrict from = source.data();
  std::uint32_t* __restrict to = target.data();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t p = from[i];
    to[i] = ScaleLanes(p & 0x00FF00FFu, a) | (ScaleLanes((p >> 8) & 0x00FF00FFu, a) << 8);
  }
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
