#pragma once

// The little drawing our own windows need (the popup menu, the message box),
// with cairo on a gfx::Bitmap.

#include <cairo.h>

#include <memory>
#include <string_view>

#include "gfx/bitmap.h"

namespace moxvale::platform::x11 {

struct CairoDeleter {
  void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoDeleter>;
using CairoContext = std::unique_ptr<cairo_t, CairoDeleter>;

// A cairo context drawing straight into the bitmap's pixels.
struct Canvas {
  explicit Canvas(gfx::Bitmap& bitmap);
  ~Canvas();
  CairoSurface surface;
  CairoContext cairo;
};

// The user-interface face at `size` pixels.
void SelectInterfaceFont(cairo_t* cairo, double size);
// Width of a text in the current font.
double TextWidth(cairo_t* cairo, std::string_view text);
void SetColor(cairo_t* cairo, std::uint32_t rgb);

}  // namespace moxvale::platform::x11
