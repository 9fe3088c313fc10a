/*
 * Draws with cairo into a gfx::Bitmap: Canvas pairs a surface over the bitmap's pixels with a
 * context on it, and the free functions pick the font, measure text and set colours on any
 * context.
 */
#include "platform/x11/drawing.h"

#include <string>

namespace moxvale::platform::x11 {

Canvas::Canvas(gfx::Bitmap& bitmap) : surface(gfx::CairoView(bitmap)), cairo(cairo_create(surface.get())) {}

Canvas::~Canvas() {
  // The context goes first, then the surface is flushed, so all drawing has reached the bitmap's
  // pixels when the Canvas is gone.
  cairo.reset();
  cairo_surface_flush(surface.get());
}

void SelectInterfaceFont(cairo_t* cairo, double size) {
  cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cairo, size);
}

double TextWidth(cairo_t* cairo, std::string_view text) {
  const std::string copy(text);
  cairo_text_extents_t extents;
  cairo_text_extents(cairo, copy.c_str(), &extents);
  return extents.x_advance;
}

void SetColor(cairo_t* cairo, std::uint32_t rgb) {
  cairo_set_source_rgb(cairo, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
}

}  // namespace moxvale::platform::x11
