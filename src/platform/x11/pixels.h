#pragma once

// Pixel work of a present: the constant alpha applied to a premultiplied
// picture, and the picture's shape (its pixels with alpha above 0) as the
// rectangles the X shape extension takes.

#include <X11/Xlib.h>

#include <cstdint>
#include <span>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/geometry.h"

namespace moxvale::platform::x11 {

// Writes every pixel of `source` scaled by alpha / 255, all four channels
// rounded to nearest, into `target` (of the same size). 255 copies.
void ScaleByConstantAlpha(std::span<const std::uint32_t> source, std::span<std::uint32_t> target,
                          std::uint8_t alpha);

// What copying a damaged area of a picture over the frame last shown
// changed.
struct AreaChange {
  bool pixels = false;  // some pixel differed
  bool shape = false;   // some pixel turned transparent or stopped being so
};

// Copies the area (inside both, which have the same size) of `picture` into
// `frame`, row by row, skipping rows that are equal already.
AreaChange CopyArea(const gfx::Bitmap& picture, std::span<std::uint32_t> frame, gfx::Rect area);

// The pixels whose alpha is above 0, as y-x banded rectangles: runs of one
// row, and rows with the same runs merged into one band.
std::vector<XRectangle> OpaqueRectangles(const gfx::Bitmap& picture);

}  // namespace moxvale::platform::x11
