/*
 * Shared painting toolkit that works in logical pixels at one scale at a time. The scale lives in
 * a single module-level value: ScaleScope sets it, and PaintScale, Px, Canvas and most bitmap
 * helpers read it at the moment they are called. A picture should therefore be made, combined and
 * drawn under the same scale. Paint points cairo at a bitmap's own pixel buffer, and the path and
 * source helpers draw through that context. The remaining functions edit premultiplied ARGB32
 * words directly in device pixels, and Over joins their results.
 */
#include "art_kit.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace moxvale::artwork {

namespace {
// Shared by every caller; it stays 1 until a ScaleScope changes it.
int g_scale = 1;
}  // namespace

int PaintScale() {
  return g_scale;
}

// The outer value is kept so nested scopes restore their scales in reverse order of creation.
ScaleScope::ScaleScope(int scale) : previous_(g_scale) {
  g_scale = scale;
}

ScaleScope::~ScaleScope() {
  g_scale = previous_;
}

Bitmap Canvas(int width, int height) {
  return Bitmap(Px(width), Px(height));
}

// Fills an s by s block; at scale 2, logical (3, 1) covers device columns 6 to 7 of rows 2 to 3.
void SetLogical(Bitmap& bitmap, int x, int y, std::uint32_t pixel) {
  const int s = PaintScale();
  for (int j = 0; j < s; ++j) {
    for (int i = 0; i < s; ++i) {
      bitmap.at(x * s + i, y * s + j) = pixel;
    }
  }
}

// The surface draws straight into the bitmap's memory, so the bitmap must outlive this Paint.
Paint::Paint(Bitmap& bitmap, int scale)
    : surface_(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bitmap.pixels().data()),
                                                   CAIRO_FORMAT_ARGB32, bitmap.width(), bitmap.height(),
                                                   bitmap.stride())),
      cr_(cairo_create(surface_)) {
  // With scale 1 the coordinates are the bitmap's own pixels, which is how AppBadge paints an
  // exact size.
  cairo_scale(cr_, scale, scale);
}

// The context goes first, then the flush makes pending drawing reach the buffer, and only then is
// the surface released.
Paint::~Paint() {
  cairo_destroy(cr_);
  cairo_surface_flush(surface_);
  cairo_surface_destroy(surface_);
}

void SetColour(cairo_t* cr, Rgb c, double alpha) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// The path is one closed sub-path with no line from any current point: top right, bottom right,
// bottom left and top left arcs, each of radius r.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  constexpr double kQuarter = M_PI / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kQuarter, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kQuarter);
  cairo_arc(cr, x + r, y + h - r, r, kQuarter, 2 * kQuarter);
  cairo_arc(cr, x + r, y + r, r, 2 * kQuarter, 3 * kQuarter);
  cairo_close_path(cr);
}

void LinearSource(cairo_t* cr, double x0, double y0, double x1, double y1, Rgb c0, double a0, Rgb c1,
                  double a1) {
  // The context takes its own reference on set_source, so the pattern can be released at once.
  cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
  cairo_pattern_add_color_stop_rgba(p, 0, c0.r, c0.g, c0.b, a0);
  cairo_pattern_add_color_stop_rgba(p, 1, c1.r, c1.g, c1.b, a1);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

void PaintRadialFade(cairo_t* cr, double x0, double y0, double r0, double x1, double y1, double r1,
                     Rgb colour, double alpha) {
  cairo_pattern_t* p = cairo_pattern_create_radial(x0, y0, r0, x1, y1, r1);
  cairo_pattern_add_color_stop_rgba(p, 0, colour.r, colour.g, colour.b, alpha);
  cairo_pattern_add_color_stop_rgba(p, 1, colour.r, colour.g, colour.b, 0);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
}

// The order matters: the opaque gradient covers everything first, then the sheen and the maroon
// reflection are laid over it. The reflection rises from alpha 0 at bottom - 40 to 0.35 at bottom.
void PaintLacquer(cairo_t* cr, double top, double bottom, double sheenX, double sheenY, double sheenRadius) {
  LinearSource(cr, 0, top, 0, bottom, FromBytes(62, 52, 62), 1, FromBytes(14, 11, 15), 1);
  cairo_paint(cr);
  // The inner circle sits 10 left of and 20 above the sheen centre, so the light falls off towards
  // the lower right.
  PaintRadialFade(cr, sheenX - 10, sheenY - 20, 10, sheenX, sheenY, sheenRadius, {1, 0.85, 0.95}, 0.15);
  LinearSource(cr, 0, bottom - 40, 0, bottom, kMaroon, 0, kMaroon, 0.35);
  cairo_paint(cr);
}

void SelectFont(cairo_t* cr, const char* family, bool bold, double size) {
  cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_font_options_t* options = cairo_font_options_create();
  // With hinting and metric rounding off, glyphs and advances are not snapped to device pixels.
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

double TextWidth(cairo_t* cr, std::string_view text) {
  // cairo needs a NUL-terminated string, and a string_view gives no such guarantee.
  std::string s(text);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  // This is the advance, the pen position for the next text, not the inked width.
  return e.x_advance;
}

namespace {

// One box pass along rows (or columns) of the four channels, in place.
void BoxPass(Bitmap& bitmap, int radius, bool horizontal) {
  const int w = bitmap.width();
  const int h = bitmap.height();
  const int lines = horizontal ? h : w;
  const int length = horizontal ? w : h;
  // The line is copied first because the writes happen in place, and later windows must still read
  // the original values.
  std::vector<std::uint32_t> line(static_cast<std::size_t>(length));
  const int window = 2 * radius + 1;
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> std::uint32_t& { return horizontal ? bitmap.at(i, l) : bitmap.at(l, i); };
    for (int i = 0; i < length; ++i) {
      line[static_cast<std::size_t>(i)] = at(i);
    }
    int sum[4] = {0, 0, 0, 0};
    auto add = [&](int i, int sign) {
      // Samples outside the line count as zero while the divisor stays the full window, so edges
      // fade towards transparent.
      if (i < 0 || i >= length) {
        return;
      }
      std::uint32_t p = line[static_cast<std::size_t>(i)];
      for (int c = 0; c < 4; ++c) {
        sum[c] += sign * static_cast<int>((p >> (8 * c)) & 0xFF);
      }
    };
    // Primes the sum with indices -radius through radius-1. Each step then adds i+radius before
    // writing and removes i-radius after.
    for (int i = -radius; i < radius; ++i) {
      add(i, 1);
    }
    for (int i = 0; i < length; ++i) {
      add(i + radius, 1);
      std::uint32_t out = 0;
      for (int c = 0; c < 4; ++c) {
        // Each average is at most 255, so channels never spill. With radius 1 and values 0, 255,
        // 255, the result is (510 + 1) / 3 = 170.
        out |= static_cast<std::uint32_t>((sum[c] + window / 2) / window) << (8 * c);
      }
      at(i) = out;
      add(i - radius, -1);
    }
  }
}

}  // namespace

void DrawPicture(cairo_t* cr, const Bitmap& picture, double x, double y) {
  // The copy gives cairo a mutable buffer while the caller's picture stays const.
  Bitmap copy = picture;
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy.pixels().data()),
                                          CAIRO_FORMAT_ARGB32, copy.width(), copy.height(), copy.stride());
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // This undoes the Paint scale, so device pixels land one for one when the context uses
  // PaintScale.
  cairo_scale(cr, 1.0 / PaintScale(), 1.0 / PaintScale());
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(s);
}

void Blur(Bitmap& bitmap, int logicalRadius) {
  const int radius = Px(logicalRadius);
  if (radius <= 0) {
    return;
  }
  // Three horizontal and vertical passes, alternating.
  for (int pass = 0; pass < 3; ++pass) {
    BoxPass(bitmap, radius, true);
    BoxPass(bitmap, radius, false);
  }
}

Bitmap Scaled(const Bitmap& bitmap, double factor) {
  Bitmap out = bitmap;
  for (auto& p : out.pixels()) {
    // Every channel, alpha included, is multiplied, so the pixel stays premultiplied.
    auto s = [&](std::uint32_t v) { return static_cast<std::uint32_t>(std::lround(v * factor)); };
    p = gfx::Argb(s(gfx::AlphaOf(p)), s(gfx::RedOf(p)), s(gfx::GreenOf(p)), s(gfx::BlueOf(p)));
  }
  return out;
}

Bitmap ShadowOf(const Bitmap& shape, int logicalDx, int logicalDy, int radius, double opacity) {
  const int dx = Px(logicalDx), dy = Px(logicalDy);
  Bitmap out(shape.width(), shape.height());
  for (int y = 0; y < shape.height(); ++y) {
    for (int x = 0; x < shape.width(); ++x) {
      // Reading from (x-dx, y-dy) moves the shadow by (+dx, +dy); source pixels that fall outside
      // the shape leave out transparent.
      int sx = x - dx;
      int sy = y - dy;
      if (sx >= 0 && sy >= 0 && sx < shape.width() && sy < shape.height()) {
        auto a = static_cast<std::uint32_t>(std::lround(gfx::AlphaOf(shape.at(sx, sy)) * opacity));
        out.at(x, y) = gfx::Argb(a, 0, 0, 0);
      }
    }
  }
  // The blur runs after the shift, so the soft edge spreads on both sides of the moved outline.
  Blur(out, radius);
  return out;
}

Bitmap EdgeLight(const Bitmap& shape, int logicalDx, int logicalDy, Rgb colour, double strength) {
  const int dx = Px(logicalDx), dy = Px(logicalDy);
  Bitmap out(shape.width(), shape.height());
  for (int y = 0; y < shape.height(); ++y) {
    for (int x = 0; x < shape.width(); ++x) {
      const int sx = x - dx, sy = y - dy;
      const double here = gfx::AlphaOf(shape.at(x, y)) / 255.0;
      const double there = (sx >= 0 && sy >= 0 && sx < shape.width() && sy < shape.height())
                               ? gfx::AlphaOf(shape.at(sx, sy)) / 255.0
                               : 0.0;
      // With dx = 1, a left-edge pixel has here = 1 and there = 0, so it is lit. Interior pixels
      // cancel to 0.
      const double a = std::max(0.0, here - there) * strength;
      if (a > 0) {
        out.at(x, y) = Pixel(colour, std::min(1.0, a));
      }
    }
  }
  return out;
}

Bitmap InnerShadow(const Bitmap& shape, int radius, double opacity) {
  Bitmap outside(shape.width(), shape.height());
  for (std::size_t i = 0; i < outside.pixels().size(); ++i) {
    // Alpha is inverted, so the outside becomes solid and casts the shadow.
    outside.pixels()[i] = gfx::Argb(255 - gfx::AlphaOf(shape.pixels()[i]), 0, 0, 0);
  }
  Bitmap shade = ShadowOf(outside, 1, 2, radius, opacity);
  // Masking by the shape keeps only the shade that the (1, 2) offset pushes inside, below and
  // right of the upper and left edges.
  KeepInside(shade, shape);
  return shade;
}

void Over(Bitmap& bottom, const Bitmap& top, int x, int y) {
  // Paint uses the current scale and DrawPicture undoes it, so x and y are logical. The destructor
  // flushes before return.
  Paint p(bottom);
  DrawPicture(*p, top, x, y);
}

void KeepInside(Bitmap& bitmap, const Bitmap& mask) {
  auto px = bitmap.pixels();
  auto m = mask.pixels();
  for (std::size_t i = 0; i < px.size(); ++i) {
    std::uint32_t a = gfx::AlphaOf(m[i]);
    // The result is rounded: v = 255 with a = 128 gives (32640 + 127) / 255 = 128. The mask must
    // have at least as many pixels as the bitmap.
    auto s = [&](std::uint32_t v) { return (v * a + 127) / 255; };
    std::uint32_t p = px[i];
    px[i] = gfx::Argb(s(gfx::AlphaOf(p)), s(gfx::RedOf(p)), s(gfx::GreenOf(p)), s(gfx::BlueOf(p)));
  }
}

void KeepShapeOf(Bitmap& scaled, const Bitmap& one) {
  const int s = PaintScale();
  for (int y = 0; y < scaled.height(); ++y) {
    for (int x = 0; x < scaled.width(); ++x) {
      std::uint32_t& p = scaled.at(x, y);
      // At scale 2, device (5, 3) reads logical (2, 1) of the 1x image.
      if (gfx::AlphaOf(one.at(x / s, y / s)) == 0) {
        p = 0;
      } else if (gfx::AlphaOf(p) == 0) {
        // Alpha 1 black keeps the pixel inside the shape without being visible.
        p = gfx::Argb(1, 0, 0, 0);
      }
    }
  }
}

Bitmap Greyscale(const Bitmap& bitmap) {
  Bitmap out = bitmap;
  for (auto& p : out.pixels()) {
    // These are the Rec. 601 luma weights, applied to premultiplied channels, so the grey stays
    // premultiplied. The min guards against rounding above 255.
    auto grey = static_cast<std::uint32_t>(
        std::lround(0.299 * gfx::RedOf(p) + 0.587 * gfx::GreenOf(p) + 0.114 * gfx::BlueOf(p)));
    grey = std::min(grey, 255u);
    p = gfx::Argb(gfx::AlphaOf(p), grey, grey, grey);
  }
  return out;
}

void ClearRect(Bitmap& bitmap, int logicalX0, int logicalY0, int logicalX1, int logicalY1) {
  const int x0 = Px(logicalX0), y0 = Px(logicalY0), x1 = Px(logicalX1), y1 = Px(logicalY1);
  // Bounds are clamped to the bitmap; x1 <= x0 clears nothing.
  for (int y = std::max(0, y0); y < std::min(bitmap.height(), y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(bitmap.width(), x1); ++x) {
      bitmap.at(x, y) = 0;
    }
  }
}

Bitmap Crop(const Bitmap& bitmap, int x, int y, int width, int height) {
  Bitmap out = Canvas(width, height);
  for (int j = 0; j < out.height(); ++j) {
    for (int i = 0; i < out.width(); ++i) {
      // The offset is logical and converted by Px, while the output has width*scale by
      // height*scale device pixels.
      out.at(i, j) = bitmap.at(Px(x) + i, Px(y) + j);
    }
  }
  return out;
}

Bitmap WithOutline(const Bitmap& glyph) {
  Bitmap out = glyph;
  for (int y = 0; y < glyph.height(); ++y) {
    for (int x = 0; x < glyph.width(); ++x) {
      if (gfx::AlphaOf(glyph.at(x, y)) != 0) {
        continue;
      }
      // The reach is one logical pixel in device pixels, over the square neighbourhood.
      const int reach = PaintScale();
      bool touches = false;
      for (int dy = -reach; dy <= reach && !touches; ++dy) {
        for (int dx = -reach; dx <= reach && !touches; ++dx) {
          int nx = x + dx;
          int ny = y + dy;
          // Neighbours are read from the glyph, not from out, so new outline pixels never widen
          // the outline further.
          touches = nx >= 0 && ny >= 0 && nx < glyph.width() && ny < glyph.height() &&
                    gfx::AlphaOf(glyph.at(nx, ny)) != 0;
        }
      }
      if (touches) {
        out.at(x, y) = gfx::Argb(255, 0, 0, 0);
      }
    }
  }
  return out;
}

namespace {

// The device pixels of one logical pixel `e`, from its neighbours (b above,
// d left, f right, h below and the corners a, c, g, i), row by row: the
// Scale2x (EPX) and Scale3x edge rules.
std::vector<bool> RefinedPixel(int s, bool a, bool b, bool c, bool d, bool e, bool f, bool g, bool h,
                               bool i) {
  // The block starts as e. When b == h or d == f there is no diagonal edge, so the block stays
  // uniform. Scales other than 2 and 3 always replicate e.
  std::vector<bool> out(static_cast<std::size_t>(s * s), e);
  if (b == h || d == f) {
    return out;
  }
  if (s == 2) {
    // With e off, d and b on and f and h off, only the top-left device pixel turns on, giving a
    // one-pixel diagonal step.
    out = {d == b ? d : e, b == f ? f : e, d == h ? d : e, h == f ? f : e};
  } else if (s == 3) {
    out = {d == b ? d : e,
           ((d == b && e != c) || (b == f && e != a)) ? b : e,
           b == f ? f : e,
           ((d == b && e != g) || (d == h && e != a)) ? d : e,
           e,
           ((b == f && e != i) || (h == f && e != c)) ? f : e,
           d == h ? d : e,
           ((d == h && e != i) || (h == f && e != g)) ? h : e,
           h == f ? f : e};
  }
  return out;
}

}  // namespace

Bitmap FromPixelArt(const std::vector<std::string_view>& rows, std::uint32_t on) {
  // rows must be non-empty and every row at least as long as the first. Any character other than
  // '#' counts as off, as do cells beyond the grid.
  const int w = static_cast<int>(rows.front().size()), h = static_cast<int>(rows.size());
  const int s = PaintScale();
  auto set = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < h &&
           rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#';
  };
  Bitmap out = Canvas(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::vector<bool> block =
          RefinedPixel(s, set(x - 1, y - 1), set(x, y - 1), set(x + 1, y - 1), set(x - 1, y), set(x, y),
                       set(x + 1, y), set(x - 1, y + 1), set(x, y + 1), set(x + 1, y + 1));
      for (int j = 0; j < s; ++j) {
        for (int i = 0; i < s; ++i) {
          out.at(x * s + i, y * s + j) = block[static_cast<std::size_t>(j * s + i)] ? on : 0;
        }
      }
    }
  }
  return out;
}

std::uint32_t Pixel(Rgb c, double alpha) {
  auto ch = [&](double v) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * alpha * 255));
  };
  // Channels are premultiplied. kRed at 0.5 gives A = lround(127.5) = 128 and R = 128.
  return gfx::Argb(static_cast<std::uint32_t>(std::lround(alpha * 255)), ch(c.r), ch(c.g), ch(c.b));
}

std::uint32_t Random::Next() {
  // These are xorshift32 shifts 13, 17 and 5. A nonzero state never becomes zero, and the
  // constructor maps seed 0 to 1.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

double Random::Uniform(double lo, double hi) {
  // Next is at most 2^32 - 1, so the result lies in [lo, hi).
  return lo + (hi - lo) * (Next() / 4294967296.0);
}

}  // namespace moxvale::artwork
