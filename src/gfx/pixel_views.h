#pragma once

// Views of a Bitmap as a pixman image or a cairo surface, sharing its
// pixels. Internal to the drawing code.

#include <cairo.h>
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

struct CairoSurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy>;
using Cairo = std::unique_ptr<cairo_t, CairoDestroy>;

// ARGB32 rows in cairo are width x 4 bytes apart, exactly as in a Bitmap.
inline CairoSurface CairoView(Bitmap& bitmap) {
  return CairoSurface(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(bitmap.pixels().data()), CAIRO_FORMAT_ARGB32, bitmap.width(),
      bitmap.height(), bitmap.stride()));
}

}  // namespace moxvale::gfx::detail
