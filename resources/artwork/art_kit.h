#pragma once

// The painter's toolbox: cairo on a gfx::Bitmap, colours of the palette,
// blurs, masks and the small pixel tricks the artwork is made of.

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "gfx/bitmap.h"

namespace moxvale::artwork {

using gfx::Bitmap;

struct Rgb {
  double r, g, b;  // 0..1
};

constexpr Rgb FromBytes(int r, int g, int b) {
  return {r / 255.0, g / 255.0, b / 255.0};
}

// The product's palette.
inline constexpr Rgb kYellow = FromBytes(253, 229, 1);
inline constexpr Rgb kPink = FromBytes(255, 172, 252);
inline constexpr Rgb kRed = FromBytes(255, 0, 0);
inline constexpr Rgb kBrick = FromBytes(165, 50, 43);
inline constexpr Rgb kWine = FromBytes(150, 45, 50);
inline constexpr Rgb kMaroon = FromBytes(113, 34, 38);

// The painter paints one scale at a time. Every size, position, radius and
// offset given to the toolbox is in logical pixels; a picture holds scale x
// scale device pixels for each of them, and cairo draws its paths and text
// at the scale, so every edge is as sharp at 2x as at 1x.
int PaintScale();
// Sets the scale for its lifetime (1 before any).
class ScaleScope {
 public:
  explicit ScaleScope(int scale);
  ~ScaleScope();
  ScaleScope(const ScaleScope&) = delete;
  ScaleScope& operator=(const ScaleScope&) = delete;

 private:
  int previous_;
};
// Logical pixels as device pixels at the current scale.
inline int Px(int logical) {
  return logical * PaintScale();
}
// A transparent picture of width x height logical pixels.
Bitmap Canvas(int width, int height);
// Sets the device pixels of logical pixel (x, y) to `pixel`.
void SetLogical(Bitmap& bitmap, int x, int y, std::uint32_t pixel);

// An owning cairo context that draws into a bitmap in logical pixels (the
// current scale unless given; 1 draws in the bitmap's own pixels); the
// bitmap is up to date once the context is gone.
class Paint {
 public:
  explicit Paint(Bitmap& bitmap, int scale = PaintScale());
  ~Paint();
  Paint(const Paint&) = delete;
  Paint& operator=(const Paint&) = delete;
  cairo_t* operator*() const { return cr_; }
  cairo_t* get() const { return cr_; }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

void SetColour(cairo_t* cr, Rgb c, double alpha = 1.0);
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
// A linear gradient from c0 at (x0, y0) to c1 at (x1, y1) as the source.
void LinearSource(cairo_t* cr, double x0, double y0, double x1, double y1, Rgb c0, double a0, Rgb c1,
                  double a1);
// A radial gradient from `colour` at `alpha` around (x0, y0, r0) fading out
// towards (x1, y1, r1), painted over everything.
void PaintRadialFade(cairo_t* cr, double x0, double y0, double r0, double x1, double y1, double r1,
                     Rgb colour, double alpha);
// The dark lacquer of the player's body and the about panel: plum lightening
// towards `top`, a soft sheen around (sheenX, sheenY) and a red reflection
// along `bottom`.
void PaintLacquer(cairo_t* cr, double top, double bottom, double sheenX, double sheenY, double sheenRadius);
// Text with its left end of the baseline at (x, y), in the given face.
void SelectFont(cairo_t* cr, const char* family, bool bold, double size);
double TextWidth(cairo_t* cr, std::string_view text);

// Draws a picture (device pixels of the current scale) with its top left
// corner at logical (x, y).
void DrawPicture(cairo_t* cr, const Bitmap& picture, double x, double y);
// Blurs all four channels with three box passes of the given radius, which
// comes close to a Gaussian.
void Blur(Bitmap& bitmap, int radius);
// A copy with every channel multiplied by `factor` (0..1).
Bitmap Scaled(const Bitmap& bitmap, double factor);
// The alpha channel of `shape` as black of `opacity`, blurred and moved by
// (dx, dy): a drop shadow to draw under the shape.
Bitmap ShadowOf(const Bitmap& shape, int dx, int dy, int radius, double opacity);
// Light (or shade) on the edges of a shape that face away from (dx, dy):
// the shape minus itself moved by (dx, dy), for bevels.
Bitmap EdgeLight(const Bitmap& shape, int dx, int dy, Rgb colour, double strength);
// The shade a hollow of this shape casts into itself from its upper edge.
Bitmap InnerShadow(const Bitmap& shape, int radius, double opacity);
// Source-over of `top` onto `bottom` at (x, y), both premultiplied.
void Over(Bitmap& bottom, const Bitmap& top, int x = 0, int y = 0);
// `bitmap` kept only where `mask` has alpha (alpha times alpha).
void KeepInside(Bitmap& bitmap, const Bitmap& mask);
// Makes `scaled` (painted at the current scale) transparent exactly where
// `one` (the same image painted at 1x) is, logical pixel for logical pixel:
// its faintest fringe gets the least alpha where the finer painting rounded
// it away, and nothing shows where the 1x image is clear. The windows take
// their shape from these images' alpha, so it stays the 1x shape scaled.
void KeepShapeOf(Bitmap& scaled, const Bitmap& one);
// Luminance-preserving grey of every pixel.
Bitmap Greyscale(const Bitmap& bitmap);
// Sets every pixel in [x0, x1) x [y0, y1) to transparent.
void ClearRect(Bitmap& bitmap, int x0, int y0, int x1, int y1);
// A crop of width x height at (x, y).
Bitmap Crop(const Bitmap& bitmap, int x, int y, int width, int height);
// A picture drawn with a one logical pixel wide opaque black outline around
// every pixel it covers (square neighbourhood), for crisp glyphs on any
// ground.
Bitmap WithOutline(const Bitmap& glyph);
// Bitmap from rows of characters, one a logical pixel: '#' = `on`, '.' =
// transparent. Above 1x the grid is drawn with the edge rule of the Scale2x
// and Scale3x pixel-art scalers: straight runs stay straight and diagonal
// steps become one device pixel fine, with only `on` and transparent.
Bitmap FromPixelArt(const std::vector<std::string_view>& rows, std::uint32_t on);
// Opaque premultiplied pixel of a colour with an alpha.
std::uint32_t Pixel(Rgb c, double alpha = 1.0);

// Deterministic pseudo-random numbers (xorshift), the same on every build.
class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed ? seed : 1) {}
  std::uint32_t Next();
  double Uniform(double lo, double hi);

 private:
  std::uint32_t state_;
};

}  // namespace moxvale::artwork
