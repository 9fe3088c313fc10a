// The splash window: a bright abstract picture and its dark twin, a tracker
// pattern screen, a grid of spectrum cells in perspective with its glow, a
// small analyzer with its shadow, and the name.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "art_kit.h"
#include "artwork.h"

namespace moxvale::artwork {
namespace {

constexpr int kWidth = 481;
constexpr int kHeight = 300;
constexpr double kCorner = 14;

Bitmap WindowShape() {
  Bitmap shape = Canvas(kWidth, kHeight);
  Paint p(shape);
  RoundedRect(*p, 0, 0, kWidth, kHeight, kCorner);
  cairo_set_source_rgb(*p, 1, 1, 1);
  cairo_fill(*p);
  return shape;
}

// Light sources of the picture: a burst in the upper right and ribbons that
// sweep down to the lower left.
Bitmap FlashPicture(const Bitmap& shape) {
  Bitmap pic = Canvas(kWidth, kHeight);
  {
    Paint p(pic);
    cairo_pattern_t* base = cairo_pattern_create_linear(0, kHeight, kWidth, 0);
    cairo_pattern_add_color_stop_rgb(base, 0.0, 0.42, 0.08, 0.16);
    cairo_pattern_add_color_stop_rgb(base, 0.35, kBrick.r, kBrick.g, kBrick.b);
    cairo_pattern_add_color_stop_rgb(base, 0.65, kPink.r, kPink.g, kPink.b);
    cairo_pattern_add_color_stop_rgb(base, 1.0, 1.0, 0.93, 0.55);
    cairo_set_source(*p, base);
    cairo_paint(*p);
    cairo_pattern_destroy(base);

    // Rays from the burst.
    constexpr double fx = 345, fy = 95;
    Random rng(1957);
    cairo_set_operator(*p, CAIRO_OPERATOR_ADD);
    for (int i = 0; i < 28; ++i) {
      double a = rng.Uniform(0, 2 * M_PI);
      double spread = rng.Uniform(0.015, 0.06);
      cairo_move_to(*p, fx, fy);
      cairo_line_to(*p, fx + 700 * std::cos(a - spread), fy + 700 * std::sin(a - spread));
      cairo_line_to(*p, fx + 700 * std::cos(a + spread), fy + 700 * std::sin(a + spread));
      cairo_close_path(*p);
      cairo_pattern_t* ray = cairo_pattern_create_radial(fx, fy, 0, fx, fy, 420);
      cairo_pattern_add_color_stop_rgba(ray, 0, 1, 1, 0.85, rng.Uniform(0.10, 0.22));
      cairo_pattern_add_color_stop_rgba(ray, 1, 1, 1, 0.85, 0);
      cairo_set_source(*p, ray);
      cairo_fill(*p);
      cairo_pattern_destroy(ray);
    }
    // Ribbons of light.
    const struct {
      double x0, y0, x1, y1, x2, y2, x3, y3, width;
      Rgb colour;
      double alpha;
    } ribbons[] = {
        {-40, 250, 120, 120, 260, 290, 520, 60, 46, kYellow, 0.30},
        {-30, 300, 160, 180, 300, 330, 510, 130, 30, kPink, 0.35},
        {-20, 150, 140, 60, 300, 210, 500, 10, 22, {1, 1, 1}, 0.22},
        {20, 320, 200, 230, 330, 260, 500, 200, 60, kRed, 0.22},
    };
    for (const auto& r : ribbons) {
      cairo_move_to(*p, r.x0, r.y0);
      cairo_curve_to(*p, r.x1, r.y1, r.x2, r.y2, r.x3, r.y3);
      cairo_set_line_width(*p, r.width);
      cairo_set_line_cap(*p, CAIRO_LINE_CAP_ROUND);
      SetColour(*p, r.colour, r.alpha);
      cairo_stroke(*p);
      cairo_move_to(*p, r.x0, r.y0);
      cairo_curve_to(*p, r.x1, r.y1, r.x2, r.y2, r.x3, r.y3);
      cairo_set_line_width(*p, r.width * 0.18);
      SetColour(*p, {1, 1, 1}, r.alpha * 0.9);
      cairo_stroke(*p);
    }
    // The burst's core.
    cairo_pattern_t* core = cairo_pattern_create_radial(fx, fy, 0, fx, fy, 150);
    cairo_pattern_add_color_stop_rgba(core, 0, 1, 1, 1, 0.95);
    cairo_pattern_add_color_stop_rgba(core, 0.25, 1, 0.95, 0.7, 0.55);
    cairo_pattern_add_color_stop_rgba(core, 1, 1, 0.8, 0.9, 0);
    cairo_set_source(*p, core);
    cairo_paint(*p);
    cairo_pattern_destroy(core);
    // Bokeh.
    for (int i = 0; i < 46; ++i) {
      double x = rng.Uniform(0, kWidth), y = rng.Uniform(0, kHeight), r = rng.Uniform(2, 16);
      bool warm = rng.Next() % 2 == 0;
      Rgb c = warm ? kYellow : kPink;
      double a = rng.Uniform(0.06, 0.22);
      cairo_arc(*p, x, y, r, 0, 2 * M_PI);
      SetColour(*p, c, a);
      cairo_fill_preserve(*p);
      cairo_set_line_width(*p, 1);
      SetColour(*p, {1, 1, 1}, a * 0.8);
      cairo_stroke(*p);
    }
  }
  Blur(pic, 1);
  // Shade the lower left, where the name and the small analyzer sit.
  {
    Paint p(pic);
    PaintRadialFade(*p, 60, 300, 10, 60, 300, 260, {0.12, 0.02, 0.06}, 0.75);
  }
  // Opaque everywhere inside the rounded window.
  for (auto& px : pic.pixels()) {
    px |= 0xFF000000u;
  }
  KeepInside(pic, shape);
  return pic;
}

// The same picture at night: deep, cool and dim, with a vignette.
Bitmap DarkTwin(const Bitmap& flash) {
  Bitmap dark = flash;
  const double unit = 1.0 / PaintScale();
  for (int y = 0; y < dark.height(); ++y) {
    for (int x = 0; x < dark.width(); ++x) {
      std::uint32_t p = dark.at(x, y);
      double dx = (x * unit - kWidth / 2.0) / kWidth, dy = (y * unit - kHeight / 2.0) / kHeight;
      double v = 1.0 - 1.1 * (dx * dx + dy * dy);
      auto ch = [&](std::uint32_t c, double k) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(c * k * v, 0.0, 255.0)));
      };
      dark.at(x, y) = gfx::Argb(gfx::AlphaOf(p), ch(gfx::RedOf(p), 0.20) + 4, ch(gfx::GreenOf(p), 0.12) + 2,
                                ch(gfx::BlueOf(p), 0.24) + 8);
    }
  }
  // Premultiplied: keep the colour within the alpha at the soft corners.
  for (auto& px : dark.pixels()) {
    std::uint32_t a = gfx::AlphaOf(px);
    px = gfx::Argb(a, std::min(a, gfx::RedOf(px)), std::min(a, gfx::GreenOf(px)),
                   std::min(a, gfx::BlueOf(px)));
  }
  return dark;
}

// A tracker's pattern editor: row numbers and four channels of notes on a
// dark glass.
Bitmap TrackerScreen(const Bitmap& shape) {
  Bitmap screen = Canvas(kWidth, kHeight);
  {
    Paint p(screen);
    SetColour(*p, FromBytes(8, 4, 10), 0.62);
    cairo_paint(*p);
    constexpr double kRow = 10, kTop = 26;
    // Every fourth row a little lighter; the play row marked in pink.
    for (int row = 0; row < 27; ++row) {
      double y = kTop + row * kRow;
      if (row % 4 == 0) {
        cairo_rectangle(*p, 0, y - 8, kWidth, kRow);
        SetColour(*p, {1, 1, 1}, 0.05);
        cairo_fill(*p);
      }
    }
    cairo_rectangle(*p, 0, kTop + 13 * kRow - 8, kWidth, kRow);
    SetColour(*p, kPink, 0.28);
    cairo_fill(*p);
    // Header.
    cairo_rectangle(*p, 0, 0, kWidth, 16);
    SetColour(*p, kMaroon, 0.8);
    cairo_fill(*p);
    SelectFont(*p, "DejaVu Sans Mono", true, 9);
    for (int ch = 0; ch < 4; ++ch) {
      char label[16];
      std::snprintf(label, sizeof label, "CHANNEL %d", ch + 1);
      cairo_move_to(*p, 40 + ch * 110, 11.5);
      SetColour(*p, kYellow, 0.9);
      cairo_show_text(*p, label);
    }
    SelectFont(*p, "DejaVu Sans Mono", false, 8.5);
    static const char* const kNotes[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                         "F#", "G-", "G#", "A-", "A#", "B-"};
    Random rng(2002);
    for (int row = 0; row < 27; ++row) {
      double y = kTop + row * kRow;
      char number[8];
      std::snprintf(number, sizeof number, "%02X", row + 18);
      cairo_move_to(*p, 10, y);
      SetColour(*p, kPink, row % 4 == 0 ? 0.9 : 0.55);
      cairo_show_text(*p, number);
      for (int ch = 0; ch < 4; ++ch) {
        double x = 40 + ch * 110;
        std::string cell;
        bool note = (rng.Next() % 5) < (ch == 0 ? 3u : 2u) || row % 8 == 0;
        if (note) {
          char text[24];
          std::snprintf(text, sizeof text, "%s%u %02u %c%02X", kNotes[rng.Next() % 12], 3 + rng.Next() % 3,
                        1 + ch * 2 + rng.Next() % 2, "v.A.D"[rng.Next() % 5], rng.Next() % 64);
          cell = text;
        } else {
          cell = "--- .. ....";
        }
        cairo_move_to(*p, x, y);
        SetColour(*p, note ? Rgb{1, 0.94, 0.98} : Rgb{0.6, 0.45, 0.55}, note ? 0.95 : 0.45);
        cairo_show_text(*p, cell.c_str());
      }
      // Column rules.
    }
    cairo_set_line_width(*p, 1);
    for (int ch = 0; ch <= 4; ++ch) {
      double x = 34.5 + ch * 110;
      cairo_move_to(*p, x, 16);
      cairo_line_to(*p, x, kHeight);
      SetColour(*p, kMaroon, 0.7);
      cairo_stroke(*p);
    }
  }
  KeepInside(screen, shape);
  return screen;
}

// The spectrum grid in perspective: rows of cell stacks running from near
// (the bottom) into the distance, each row one moment of a spectrum, each
// stack lit pink, yellow and red from the floor up like the analyzer.
Bitmap CellGrid(int width, int height, double originX, double originY) {
  Bitmap grid = Canvas(width, height);
  Paint p(grid);
  constexpr int kColumns = 14, kRows = 9, kStack = 6;
  constexpr double kHorizon = -12, kFloor = 192, kHalfWidth = 140, kCellHeight = 11, kDepth = 0.2;
  struct Pt {
    double x, y;
  };
  // u across (-1..1), z into the distance (1 near), h up from the floor.
  auto project = [&](double u, double z, double h) {
    return Pt{originX + 146.5 + u * kHalfWidth / z, originY + kHorizon + (kFloor - kHorizon - h) / z};
  };
  auto quad = [&](Pt a, Pt b, Pt c, Pt d, Rgb colour, double alpha) {
    cairo_move_to(*p, a.x, a.y);
    cairo_line_to(*p, b.x, b.y);
    cairo_line_to(*p, c.x, c.y);
    cairo_line_to(*p, d.x, d.y);
    cairo_close_path(*p);
    SetColour(*p, colour, alpha);
    cairo_fill(*p);
  };
  auto shade = [](Rgb c, double k) { return Rgb{c.r * k, c.g * k, c.b * k}; };
  // Far rows first; in each row the outer stacks before the inner ones, so
  // nearer faces cover farther ones.
  for (int row = kRows - 1; row >= 0; --row) {
    const double z0 = 1 + row * kDepth + 0.03, z1 = z0 + kDepth - 0.06;
    const double fade = 1.0 - 0.07 * row;
    for (int k = 0; k < kColumns; ++k) {
      const int col = k % 2 == 0 ? k / 2 : kColumns - 1 - k / 2;
      const double u0 = -1 + 2.0 * col / kColumns + 0.02, u1 = u0 + 2.0 / kColumns - 0.04;
      const double f = col / (kColumns - 1.0);
      double level = 0.8 * std::exp(-2.0 * f) + 0.5 * std::exp(-std::pow((f - 0.3 - 0.05 * row) * 4, 2)) +
                     0.15 * std::sin(row * 1.9 + col * 1.3) + 0.1;
      const int lit = std::clamp(static_cast<int>(std::lround(level * kStack)), 1, kStack);
      // The floor tile.
      quad(project(u0, z0, 0), project(u1, z0, 0), project(u1, z1, 0), project(u0, z1, 0), kMaroon,
           0.55 * fade);
      for (int cell = 0; cell < lit; ++cell) {
        const double h0 = cell * kCellHeight + 1.5, h1 = h0 + kCellHeight - 3;
        const Rgb c = cell < 3 ? kPink : cell < 5 ? kYellow : kRed;
        const double a = fade;
        // The side that faces the middle, then the front, then the top.
        const double uSide = col < kColumns / 2 ? u1 : u0;
        quad(project(uSide, z0, h0), project(uSide, z1, h0), project(uSide, z1, h1), project(uSide, z0, h1),
             shade(c, 0.45), a);
        quad(project(u0, z0, h0), project(u1, z0, h0), project(u1, z0, h1), project(u0, z0, h1),
             shade(c, 0.8), a);
        quad(project(u0, z0, h1), project(u1, z0, h1), project(u1, z1, h1), project(u0, z1, h1), c, a);
      }
    }
  }
  return grid;
}

// A blurred copy of the grid that adds light wherever it lies.
Bitmap CellGlow() {
  Bitmap glow = CellGrid(308, 198, 9, 4);
  Blur(glow, 5);
  for (auto& px : glow.pixels()) {
    auto boost = [](std::uint32_t c) { return std::min<std::uint32_t>(255, c * 3); };
    px = gfx::Argb(gfx::AlphaOf(px), boost(gfx::RedOf(px)), boost(gfx::GreenOf(px)), boost(gfx::BlueOf(px)));
  }
  return glow;
}

// A small analyzer: 11 columns of 7 cells.
Bitmap SmallAnalyzer() {
  Bitmap an = Canvas(81, 45);
  constexpr int kLit[11] = {6, 7, 5, 6, 4, 5, 3, 4, 2, 3, 1};
  for (int c = 0; c < 11; ++c) {
    for (int r = 0; r < 7; ++r) {
      int x0 = 3 + c * 7, y0 = 38 - r * 6;
      bool lit = r < kLit[c];
      Rgb colour = r < 3 ? kPink : r < 6 ? kYellow : kRed;
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
          bool rimX = x == 0 || x == 5, rimY = y == 0 || y == 4;
          double a = rimX && rimY ? 0.1 : (rimX || rimY) ? 0.4 : 1.0;
          SetLogical(an, x0 + x, y0 + y, lit ? Pixel(colour, a) : Pixel(FromBytes(60, 30, 44), a * 0.7));
        }
      }
    }
  }
  return an;
}

}  // namespace

void PaintSplash(Artwork& art) {
  const Bitmap shape = WindowShape();
  Bitmap flash = FlashPicture(shape);
  Bitmap dark = DarkTwin(flash);
  art.images["S_FLASH.BMP"] = flash;
  art.images["S_DARKFLASH.BMP"] = dark;
  art.images["S_BACKGROUND.BMP"] = dark;
  art.images["S_TRACKER.BMP"] = TrackerScreen(shape);
  art.images["S_CELLS.BMP"] = CellGrid(293, 185, 0, 0);
  art.images["S_CELLSSMOOTH.BMP"] = CellGlow();
  Bitmap analyzer = SmallAnalyzer();
  Bitmap shadow = ShadowOf(analyzer, 0, 0, 1, 1.0);
  art.images["S_ANALYZER.BMP"] = analyzer;
  art.images["S_ANALYZERSHADOW.BMP"] = shadow;
  art.images["S_LABEL.BMP"] = ProductLettering(178, true);
}

}  // namespace moxvale::artwork
