#pragma once

// Owners of cairo's reference-counted objects (each releases its one
// reference when it goes), and a cairo surface over a Bitmap's pixels.

#include <cairo.h>

#include <memory>

#include "gfx/bitmap.h"

namespace moxvale::gfx {

struct CairoRelease {
  void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  void operator()(cairo_font_face_t* face) const { cairo_font_face_destroy(face); }
  void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
  void operator()(cairo_scaled_font_t* font) const { cairo_scaled_font_destroy(font); }
};

using CairoContext = std::unique_ptr<cairo_t, CairoRelease>;
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoRelease>;
using CairoFontFace = std::unique_ptr<cairo_font_face_t, CairoRelease>;
using CairoFontOptions = std::unique_ptr<cairo_font_options_t, CairoRelease>;
using CairoScaledFont = std::unique_ptr<cairo_scaled_font_t, CairoRelease>;

// A cairo image surface drawing straight into the bitmap's pixels: ARGB32
// rows in cairo are width x 4 bytes apart, exactly as in a Bitmap.
inline CairoSurface CairoView(Bitmap& bitmap) {
  return CairoSurface(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(bitmap.pixels().data()), CAIRO_FORMAT_ARGB32, bitmap.width(),
      bitmap.height(), bitmap.stride()));
}

}  // namespace moxvale::gfx
