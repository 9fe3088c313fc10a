#pragma once

// The little drawing our own windows need (the popup menu, the message box),
// with cairo on a gfx::Bitmap.

#include <cairo.h>

#include <string_view>

#include "gfx/bitmap.h"
#include "gfx/cairo_handles.h"

namespace moxvale::platform::x11 {

// A cairo context drawing straight into the bitmap's pixels.
struct Canvas {
  explicit Canvas(gfx::Bitmap& bitmap);
  ~Canvas();
  gfx::CairoSurface surface;
  gfx::CairoContext cairo;
};

// The user-interface face at `size` pixels.
void SelectInterfaceFont(cairo_t* cairo, double size);
// Width of a text in the current font.
double TextWidth(cairo_t* cairo, std::string_view text);
void SetColor(cairo_t* cairo, std::uint32_t rgb);

}  // namespace moxvale::platform::x11
