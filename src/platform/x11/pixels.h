#pragma once

// Pixel work of a present: the constant alpha applied to a premultiplied
// picture, the picture's shape (its pixels with alpha above 0) as the
// rectangles the X shape extension takes, and what tells when it changed.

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

// Copies the area (inside both, which have the same size) of `from` into
// `to`.
void CopyArea(const gfx::Bitmap& from, gfx::Bitmap& to, gfx::Rect area);

// Which pixels of a window's picture have alpha above 0, a bit each: what
// its shape was made from, so a present tells whether the shape changed
// without keeping a copy of the pixels.
class VisibleMask {
 public:
  // Every pixel of a `width` x `height` picture transparent.
  void Reset(int width, int height);
  // Records the area of `picture` (inside it; the mask's size); true when
  // some pixel there turned transparent or stopped being so.
  bool Update(const gfx::Bitmap& picture, gfx::Rect area);

 private:
  int wordsPerRow_ = 0;
  std::vector<std::uint64_t> bits_;
};

// The pixels whose alpha is above 0, as y-x banded rectangles: runs of one
// row, and rows with the same runs merged into one band.
std::vector<XRectangle> OpaqueRectangles(const gfx::Bitmap& picture);

}  // namespace moxvale::platform::x11
