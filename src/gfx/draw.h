#pragma once

// The drawing operations the windows use, all on premultiplied ARGB32
// bitmaps and all clipped at the edges of both bitmaps. Copies and blends go
// through pixman; the wedge goes through cairo.

#include <cstdint>

#include "gfx/bitmap.h"

namespace moxvale::gfx {

struct Point {
  int x = 0;
  int y = 0;
};

// Counters that drive constant alphas (hover levels, pulse steps) are taken
// as 8-bit values: only the low byte counts.
constexpr std::uint8_t ConstantAlpha(std::uint32_t counter) {
  return static_cast<std::uint8_t>(counter & 0xFF);
}

// Copies a width x height rectangle of `src` at (sx, sy) into `dst` at
// (dx, dy), all four channels replaced.
void CopyRect(Bitmap& dst, int dx, int dy, const Bitmap& src, int sx, int sy, int width, int height);
// Copies the whole of `src` to (dx, dy).
void CopyImage(Bitmap& dst, int dx, int dy, const Bitmap& src);

// Source-over with the source's per-pixel alpha scaled by a constant alpha:
// result = s x C/255 + d x (1 - sa x C/255/255), rounded once per product.
// A constant alpha of 0 leaves the destination untouched.
void BlendRect(Bitmap& dst, int dx, int dy, const Bitmap& src, int sx, int sy, int width, int height,
               std::uint8_t constantAlpha);
// Blends the whole of `src` at (dx, dy).
void BlendImage(Bitmap& dst, int dx, int dy, const Bitmap& src, std::uint8_t constantAlpha);

// True where a 1-bit mask image (stored as opaque black and white pixels)
// is white.
constexpr bool MaskIsWhite(std::uint32_t maskPixel) {
  return GreenOf(maskPixel) >= 128;
}

// The product logo's masked copy over the mask's area at (dx, dy): where the
// mask is white the destination takes the source's four channels, where it
// is black the destination stays as it is.
void CopyMasked(Bitmap& dst, int dx, int dy, const Bitmap& src, const Bitmap& mask);

// Sets to 0 (all four channels) every pixel of a closed wedge: the line from
// `centre` to the point at `startDegrees` on the circle of `radius`, the arc
// from there counter-clockwise on the screen through `sweepDegrees`, and the
// line back to `centre`; filled and outlined one pixel wide, without
// anti-aliasing. Angles are counter-clockwise from the positive x axis.
void ClearWedge(Bitmap& bitmap, Point centre, double radius, double startDegrees, double sweepDegrees);

}  // namespace moxvale::gfx
