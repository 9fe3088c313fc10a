#pragma once

// Views of a Bitmap as a pixman image, sharing its pixels. Internal to the
// drawing code.

#include <pixman.h>

#include <memory>

#include "gfx/bitmap.h"

namespace moxvale::gfx::detail {

struct PixmanUnref {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanUnref>;

// pixman only reads a source image, so a const bitmap may back one.
inline PixmanImage PixmanView(const Bitmap& bitmap) {
  auto* pixels = const_cast<std::uint32_t*>(bitmap.pixels().data());
  return PixmanImage(pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, bitmap.width(), bitmap.height(),
                                                       pixels, bitmap.stride()));
}

}  // namespace moxvale::gfx::detail
