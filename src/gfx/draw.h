#pragma once

// The drawing operations the windows use, all on premultiplied ARGB32
// bitmaps and all clipped at the edges of both bitmaps. Copies and blends go
// through pixman; the wedge goes through cairo.
//
// Points, rectangles and radii are logical: each is mapped to the device
// pixels of the bitmap it names through that bitmap's scale, so a logical
// pixel is scale x scale device pixels. The bitmaps of one operation share
// one scale (the artwork set in use and the windows' pictures).

#include <cstdint>

#include "gfx/bitmap.h"
#include "gfx/geometry.h"

namespace moxvale::gfx {

// Counters that drive constant alphas (hover levels, pulse steps) are taken
// as 8-bit values: only the low byte counts.
constexpr std::uint8_t ConstantAlpha(std::uint32_t counter) {
  return static_cast<std::uint8_t>(counter & 0xFF);
}

// Copies the rectangle `from` of `src` into `dst` with its top-left corner
// at `to`, all four channels replaced.
void CopyRect(Bitmap& dst, Point to, const Bitmap& src, Rect from);
// Copies the whole of `src` to `to`.
void CopyImage(Bitmap& dst, Point to, const Bitmap& src);

// Source-over with the source's per-pixel alpha scaled by a constant alpha:
// result = s x C/255 + d x (1 - sa x C/255/255), rounded once per product.
// A constant alpha of 0 leaves the destination untouched.
// The rectangle `from` of `src` lands with its top-left corner at `to`.
void BlendRect(Bitmap& dst, Point to, const Bitmap& src, Rect from, std::uint8_t constantAlpha);
// Blends the whole of `src` at `to`.
void BlendImage(Bitmap& dst, Point to, const Bitmap& src, std::uint8_t constantAlpha);

// True where a 1-bit mask image (stored as opaque black and white pixels)
// is white.
constexpr bool MaskIsWhite(std::uint32_t maskPixel) {
  return GreenOf(maskPixel) >= 128;
}

// The product logo's masked copy over the mask's area at `to`: where the
// mask is white the destination takes the source's four channels, where it
// is black the destination stays as it is.
void CopyMasked(Bitmap& dst, Point to, const Bitmap& src, const Bitmap& mask);

// Sets to 0 (all four channels) every pixel of a closed wedge: the line from
// `centre` to the point at `startDegrees` on the circle of `radius`, the arc
// from there counter-clockwise on the screen through `sweepDegrees`, and the
// line back to `centre`; filled and outlined one logical pixel wide, without
// anti-aliasing. Angles are counter-clockwise from the positive x axis.
void ClearWedge(Bitmap& bitmap, Point centre, double radius, double startDegrees, double sweepDegrees);

}  // namespace moxvale::gfx
