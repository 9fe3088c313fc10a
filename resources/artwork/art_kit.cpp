#include "art_kit.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace moxvale::artwork {

Paint::Paint(Bitmap& bitmap)
    : surface_(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bitmap.pixels().data()),
                                                   CAIRO_FORMAT_ARGB32, bitmap.width(), bitmap.height(),
                                                   bitmap.stride())),
      cr_(cairo_create(surface_)) {}

Paint::~Paint() {
  cairo_destroy(cr_);
  cairo_surface_flush(surface_);
  cairo_surface_destroy(surface_);
}

void SetColour(cairo_t* cr, Rgb c, double alpha) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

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

void PaintLacquer(cairo_t* cr, double top, double bottom, double sheenX, double sheenY, double sheenRadius) {
  LinearSource(cr, 0, top, 0, bottom, FromBytes(62, 52, 62), 1, FromBytes(14, 11, 15), 1);
  cairo_paint(cr);
  PaintRadialFade(cr, sheenX - 10, sheenY - 20, 10, sheenX, sheenY, sheenRadius, {1, 0.85, 0.95}, 0.15);
  LinearSource(cr, 0, bottom - 40, 0, bottom, kMaroon, 0, kMaroon, 0.35);
  cairo_paint(cr);
}

void SelectFont(cairo_t* cr, const char* family, bool bold, double size) {
  cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

double TextWidth(cairo_t* cr, std::string_view text) {
  std::string s(text);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  return e.x_advance;
}

namespace {

// One box pass along rows (or columns) of the four channels, in place.
void BoxPass(Bitmap& bitmap, int radius, bool horizontal) {
  const int w = bitmap.width();
  const int h = bitmap.height();
  const int lines = horizontal ? h : w;
  const int length = horizontal ? w : h;
  std::vector<std::uint32_t> line(static_cast<std::size_t>(length));
  const int window = 2 * radius + 1;
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> std::uint32_t& { return horizontal ? bitmap.at(i, l) : bitmap.at(l, i); };
    for (int i = 0; i < length; ++i) {
      line[static_cast<std::size_t>(i)] = at(i);
    }
    int sum[4] = {0, 0, 0, 0};
    auto add = [&](int i, int sign) {
      if (i < 0 || i >= length) {
        return;
      }
      std::uint32_t p = line[static_cast<std::size_t>(i)];
      for (int c = 0; c < 4; ++c) {
        sum[c] += sign * static_cast<int>((p >> (8 * c)) & 0xFF);
      }
    };
    for (int i = -radius; i < radius; ++i) {
      add(i, 1);
    }
    for (int i = 0; i < length; ++i) {
      add(i + radius, 1);
      std::uint32_t out = 0;
      for (int c = 0; c < 4; ++c) {
        out |= static_cast<std::uint32_t>((sum[c] + window / 2) / window) << (8 * c);
      }
      at(i) = out;
      add(i - radius, -1);
    }
  }
}

}  // namespace

void Blur(Bitmap& bitmap, int radius) {
  if (radius <= 0) {
    return;
  }
  for (int pass = 0; pass < 3; ++pass) {
    BoxPass(bitmap, radius, true);
    BoxPass(bitmap, radius, false);
  }
}

Bitmap Scaled(const Bitmap& bitmap, double factor) {
  Bitmap out = bitmap;
  for (auto& p : out.pixels()) {
    auto s = [&](std::uint32_t v) { return static_cast<std::uint32_t>(std::lround(v * factor)); };
    p = gfx::Argb(s(gfx::AlphaOf(p)), s(gfx::RedOf(p)), s(gfx::GreenOf(p)), s(gfx::BlueOf(p)));
  }
  return out;
}

Bitmap ShadowOf(const Bitmap& shape, int dx, int dy, int radius, double opacity) {
  Bitmap out(shape.width(), shape.height());
  for (int y = 0; y < shape.height(); ++y) {
    for (int x = 0; x < shape.width(); ++x) {
      int sx = x - dx;
      int sy = y - dy;
      if (sx >= 0 && sy >= 0 && sx < shape.width() && sy < shape.height()) {
        auto a = static_cast<std::uint32_t>(std::lround(gfx::AlphaOf(shape.at(sx, sy)) * opacity));
        out.at(x, y) = gfx::Argb(a, 0, 0, 0);
      }
    }
  }
  Blur(out, radius);
  return out;
}

Bitmap EdgeLight(const Bitmap& shape, int dx, int dy, Rgb colour, double strength) {
  Bitmap out(shape.width(), shape.height());
  for (int y = 0; y < shape.height(); ++y) {
    for (int x = 0; x < shape.width(); ++x) {
      const int sx = x - dx, sy = y - dy;
      const double here = gfx::AlphaOf(shape.at(x, y)) / 255.0;
      const double there = (sx >= 0 && sy >= 0 && sx < shape.width() && sy < shape.height())
                               ? gfx::AlphaOf(shape.at(sx, sy)) / 255.0
                               : 0.0;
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
    outside.pixels()[i] = gfx::Argb(255 - gfx::AlphaOf(shape.pixels()[i]), 0, 0, 0);
  }
  Bitmap shade = ShadowOf(outside, 1, 2, radius, opacity);
  KeepInside(shade, shape);
  return shade;
}

void Over(Bitmap& bottom, const Bitmap& top, int x, int y) {
  Paint p(bottom);
  Bitmap copy = top;
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy.pixels().data()),
                                          CAIRO_FORMAT_ARGB32, copy.width(), copy.height(), copy.stride());
  cairo_set_source_surface(*p, s, x, y);
  cairo_paint(*p);
  cairo_surface_destroy(s);
}

void KeepInside(Bitmap& bitmap, const Bitmap& mask) {
  auto px = bitmap.pixels();
  auto m = mask.pixels();
  for (std::size_t i = 0; i < px.size(); ++i) {
    std::uint32_t a = gfx::AlphaOf(m[i]);
    auto s = [&](std::uint32_t v) { return (v * a + 127) / 255; };
    std::uint32_t p = px[i];
    px[i] = gfx::Argb(s(gfx::AlphaOf(p)), s(gfx::RedOf(p)), s(gfx::GreenOf(p)), s(gfx::BlueOf(p)));
  }
}

Bitmap Greyscale(const Bitmap& bitmap) {
  Bitmap out = bitmap;
  for (auto& p : out.pixels()) {
    auto grey = static_cast<std::uint32_t>(
        std::lround(0.299 * gfx::RedOf(p) + 0.587 * gfx::GreenOf(p) + 0.114 * gfx::BlueOf(p)));
    grey = std::min(grey, 255u);
    p = gfx::Argb(gfx::AlphaOf(p), grey, grey, grey);
  }
  return out;
}

void ClearRect(Bitmap& bitmap, int x0, int y0, int x1, int y1) {
  for (int y = std::max(0, y0); y < std::min(bitmap.height(), y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(bitmap.width(), x1); ++x) {
      bitmap.at(x, y) = 0;
    }
  }
}

Bitmap Crop(const Bitmap& bitmap, int x, int y, int width, int height) {
  Bitmap out(width, height);
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      out.at(i, j) = bitmap.at(x + i, y + j);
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
      bool touches = false;
      for (int dy = -1; dy <= 1 && !touches; ++dy) {
        for (int dx = -1; dx <= 1 && !touches; ++dx) {
          int nx = x + dx;
          int ny = y + dy;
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

Bitmap FromPixelArt(const std::vector<std::string_view>& rows, std::uint32_t on) {
  Bitmap out(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()));
  for (int y = 0; y < out.height(); ++y) {
    for (int x = 0; x < out.width(); ++x) {
      out.at(x, y) = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#' ? on : 0;
    }
  }
  return out;
}

std::uint32_t Pixel(Rgb c, double alpha) {
  auto ch = [&](double v) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * alpha * 255));
  };
  return gfx::Argb(static_cast<std::uint32_t>(std::lround(alpha * 255)), ch(c.r), ch(c.g), ch(c.b));
}

std::uint32_t Random::Next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

double Random::Uniform(double lo, double hi) {
  return lo + (hi - lo) * (Next() / 4294967296.0);
}

}  // namespace moxvale::artwork
