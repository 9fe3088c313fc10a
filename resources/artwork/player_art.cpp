// The player window: its skin and every control image.

#include <algorithm>
#include <array>
#include <cmath>

#include "art_kit.h"
#include "artwork.h"
#include "player_window/player_layout.h"

namespace moxvale::artwork {
namespace {

using namespace player_layout;

constexpr double kDeg = M_PI / 180.0;

// ---- The body's outline ----------------------------------------------------

// A rounded, slightly squarish main body (a superellipse).
void MainBodyPath(cairo_t* cr) {
  constexpr double cx = 160, cy = 146, a = 121, b = 91, n = 3.2;
  for (int i = 0; i < 720; ++i) {
    double t = i * M_PI / 360;
    double c = std::cos(t), s = std::sin(t);
    double x = cx + a * std::copysign(std::pow(std::abs(c), 2 / n), c);
    double y = cy + b * std::copysign(std::pow(std::abs(s), 2 / n), s);
    i == 0 ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
}

// The tapered pod that carries the three transport buttons: the hull of a
// circle around play/pause and a smaller one around backward.
void TransportPodPath(cairo_t* cr, double grow) {
  const double r1 = 19 + grow, r2 = 10 + grow;
  const double x1 = kPlayPauseDome.x, y1 = kPlayPauseDome.y, x2 = kBackwardDome.x, y2 = kBackwardDome.y;
  const double d = std::hypot(x2 - x1, y2 - y1);
  const double base = std::atan2(y2 - y1, x2 - x1);
  const double phi = std::acos((r1 - r2) / d);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x2, y2, r2, base - phi, base + phi);
  cairo_arc(cr, x1, y1, r1, base + phi, base - phi + 2 * M_PI);
  cairo_close_path(cr);
}

Bitmap BodyShape() {
  Bitmap shape = Canvas(kSkinWidth, kSkinHeight);
  Paint p(shape);
  cairo_set_source_rgb(*p, 1, 1, 1);
  MainBodyPath(*p);
  cairo_fill(*p);
  TransportPodPath(*p, 0);
  cairo_fill(*p);
  return shape;
}

// ---- Skin --------------------------------------------------------------------

void PaintBody(Bitmap& skin, const Bitmap& shape) {
  // Dark lacquer, a little warmer at the top.
  Bitmap body = Canvas(kSkinWidth, kSkinHeight);
  {
    Paint p(body);
    PaintLacquer(*p, 55, 240, 120, 90, 190);
  }
  KeepInside(body, shape);
  Over(skin, body);
  // Bevel: a bright rim up and left, a dark one down and right.
  Over(skin, EdgeLight(shape, 1, 1, {1, 0.93, 0.97}, 0.55));
  Over(skin, EdgeLight(shape, 3, 3, {1, 0.9, 0.95}, 0.10));
  Over(skin, EdgeLight(shape, -1, -1, {0, 0, 0}, 0.8));
  Over(skin, EdgeLight(shape, -3, -3, {0, 0, 0}, 0.25));
}

// The glossy highlight over the upper part of the body.
void PaintGloss(Bitmap& skin, const Bitmap& shape) {
  Bitmap gloss = Canvas(kSkinWidth, kSkinHeight);
  {
    Paint p(gloss);
    cairo_save(*p);
    cairo_translate(*p, 160, 40);
    cairo_scale(*p, 150, 62);
    cairo_arc(*p, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(*p);
    LinearSource(*p, 0, 55, 0, 102, {1, 1, 1}, 0.13, {1, 1, 1}, 0.0);
    cairo_fill(*p);
  }
  Bitmap inner = shape;
  Blur(inner, 2);
  KeepInside(gloss, inner);
  Over(skin, gloss);
}

// Rows of small perforations, a speaker grille, inside a rounded area.
void PaintGrille(Bitmap& skin, double x0, double y0, double w, double h) {
  Paint p(skin);
  cairo_save(*p);
  // Inside the body, a margin in from its edge.
  cairo_save(*p);
  cairo_translate(*p, 160, 146);
  cairo_scale(*p, 0.9, 0.86);
  cairo_translate(*p, -160, -146);
  MainBodyPath(*p);
  cairo_restore(*p);
  cairo_clip(*p);
  RoundedRect(*p, x0, y0, w, h, 8);
  cairo_clip(*p);
  for (double y = y0 + 3.5; y < y0 + h - 2; y += 5) {
    bool odd = std::fmod((y - y0) / 5, 2.0) >= 1;
    for (double x = x0 + (odd ? 5.5 : 3); x < x0 + w - 2; x += 5) {
      cairo_arc(*p, x, y + 0.6, 1.5, 0, 2 * M_PI);
      SetColour(*p, {1, 0.9, 0.95}, 0.10);
      cairo_fill(*p);
      cairo_arc(*p, x, y, 1.4, 0, 2 * M_PI);
      SetColour(*p, {0.02, 0.01, 0.02}, 0.95);
      cairo_fill(*p);
    }
  }
  cairo_restore(*p);
}

// A recess: dark fill, shade inside its upper left edge, light on its lower
// right rim.
void PaintRecess(Bitmap& skin, double x, double y, double w, double h, double r, Rgb top, Rgb bottom) {
  Bitmap shape = Canvas(kSkinWidth, kSkinHeight);
  {
    Paint p(shape);
    RoundedRect(*p, x, y, w, h, r);
    cairo_set_source_rgb(*p, 1, 1, 1);
    cairo_fill(*p);
  }
  Bitmap fill = Canvas(kSkinWidth, kSkinHeight);
  {
    Paint p(fill);
    LinearSource(*p, 0, y, 0, y + h, top, 1, bottom, 1);
    cairo_paint(*p);
  }
  KeepInside(fill, shape);
  Over(skin, fill);
  Over(skin, InnerShadow(shape, 2, 0.9));
  // The rim of light on the far side of the hollow.
  Bitmap grown = Canvas(kSkinWidth, kSkinHeight);
  {
    Paint p(grown);
    RoundedRect(*p, x - 1, y - 1, w + 2, h + 2, r + 1);
    cairo_set_source_rgb(*p, 1, 1, 1);
    cairo_fill(*p);
  }
  Over(skin, EdgeLight(grown, -1, -1, {1, 0.9, 0.95}, 0.22));
}

void PaintDisplay(Bitmap& skin) {
  const Rect& d = kDisplay;
  PaintRecess(skin, d.x, d.y, d.width, d.height, 13, FromBytes(22, 18, 24), FromBytes(9, 8, 11));
  Paint p(skin);
  // A thin maroon line just inside the glass.
  RoundedRect(*p, d.x + 2.5, d.y + 2.5, d.width - 5, d.height - 5, 11);
  SetColour(*p, kMaroon, 0.55);
  cairo_set_line_width(*p, 1);
  cairo_stroke(*p);
  // A faint reflection across the top of the glass.
  cairo_save(*p);
  RoundedRect(*p, d.x + 3, d.y + 3, d.width - 6, 20, 10);
  cairo_clip(*p);
  LinearSource(*p, 0, d.y + 3, 0, d.y + 23, {1, 1, 1}, 0.07, {1, 1, 1}, 0);
  cairo_paint(*p);
  cairo_restore(*p);
  // Hairlines that part the name rows from the analyzer.
  for (double y : {102.5, 167.5}) {
    cairo_pattern_t* line = cairo_pattern_create_linear(d.x + 12, 0, d.right() - 12, 0);
    cairo_pattern_add_color_stop_rgba(line, 0, kMaroon.r, kMaroon.g, kMaroon.b, 0);
    cairo_pattern_add_color_stop_rgba(line, 0.5, kMaroon.r, kMaroon.g, kMaroon.b, 0.8);
    cairo_pattern_add_color_stop_rgba(line, 1, kMaroon.r, kMaroon.g, kMaroon.b, 0);
    cairo_set_source(*p, line);
    cairo_move_to(*p, d.x + 12, y);
    cairo_line_to(*p, d.right() - 12, y);
    cairo_stroke(*p);
    cairo_pattern_destroy(line);
  }
}

void PaintSeekGroove(Bitmap& skin) {
  PaintRecess(skin, kSeekBar.x - 2, kSeekBar.y - 2, kSeekBar.width + 4, kSeekBar.height + 4, 3,
              FromBytes(4, 3, 5), FromBytes(12, 10, 13));
}

void PaintKnobWell(Bitmap& skin) {
  const double cx = kKnob.x + kRingCentreX, cy = kKnob.y + kRingCentreY;
  Bitmap well = Canvas(kSkinWidth, kSkinHeight);
  {
    Paint p(well);
    cairo_arc(*p, cx, cy, 26, 0, 2 * M_PI);
    cairo_set_source_rgb(*p, 1, 1, 1);
    cairo_fill(*p);
  }
  Bitmap fill = Canvas(kSkinWidth, kSkinHeight);
  {
    Paint p(fill);
    LinearSource(*p, 0, cy - 26, 0, cy + 26, FromBytes(6, 5, 7), 1, FromBytes(20, 16, 20), 1);
    cairo_paint(*p);
  }
  KeepInside(fill, well);
  Over(skin, fill);
  Over(skin, InnerShadow(well, 3, 1.0));
  Over(skin, EdgeLight(well, -1, -1, {1, 0.9, 0.95}, 0.25));

  Paint p(skin);
  // The cap: a dark dome with a soft shadow and a bright crown.
  cairo_arc(*p, cx + 1, cy + 2, 15.5, 0, 2 * M_PI);
  SetColour(*p, {0, 0, 0}, 0.6);
  cairo_fill(*p);
  cairo_pattern_t* dome = cairo_pattern_create_radial(cx - 5, cy - 7, 1, cx, cy, 15);
  cairo_pattern_add_color_stop_rgb(dome, 0, 0.36, 0.31, 0.36);
  cairo_pattern_add_color_stop_rgb(dome, 0.6, 0.14, 0.12, 0.15);
  cairo_pattern_add_color_stop_rgb(dome, 1, 0.06, 0.05, 0.07);
  cairo_set_source(*p, dome);
  cairo_arc(*p, cx, cy, 14.5, 0, 2 * M_PI);
  cairo_fill(*p);
  cairo_pattern_destroy(dome);
  // Fine turned grooves.
  cairo_set_line_width(*p, 0.5);
  for (double r = 3; r < 14; r += 2) {
    cairo_arc(*p, cx, cy, r, 0, 2 * M_PI);
    SetColour(*p, {0, 0, 0}, 0.18);
    cairo_stroke(*p);
  }
  cairo_set_line_width(*p, 1);
  cairo_arc(*p, cx, cy, 14, 200 * kDeg, 320 * kDeg);
  SetColour(*p, {1, 0.92, 0.97}, 0.35);
  cairo_stroke(*p);
  // Tick marks at the two ends of the ring.
  for (double deg : {137.0, -50.0}) {
    double a = -deg * kDeg;
    cairo_move_to(*p, cx + 24.5 * std::cos(a), cy + 24.5 * std::sin(a));
    cairo_line_to(*p, cx + 26.5 * std::cos(a), cy + 26.5 * std::sin(a));
    SetColour(*p, kPink, 0.6);
    cairo_stroke(*p);
  }
}

// A raised round button: a shadow, a bevelled bezel and a glossy dome.
void PaintDome(Bitmap& skin, Circle c) {
  Paint p(skin);
  cairo_arc(*p, c.x, c.y + 1.2, c.radius + 2, 0, 2 * M_PI);
  SetColour(*p, {0, 0, 0}, 0.7);
  cairo_fill(*p);
  LinearSource(*p, 0, c.y - c.radius, 0, c.y + c.radius, {0.62, 0.55, 0.6}, 1, {0.08, 0.06, 0.08}, 1);
  cairo_arc(*p, c.x, c.y, c.radius + 1, 0, 2 * M_PI);
  cairo_fill(*p);
  cairo_pattern_t* dome =
      cairo_pattern_create_radial(c.x - c.radius * 0.35, c.y - c.radius * 0.45, 0.5, c.x, c.y, c.radius);
  cairo_pattern_add_color_stop_rgb(dome, 0, 0.30, 0.25, 0.30);
  cairo_pattern_add_color_stop_rgb(dome, 0.7, 0.11, 0.09, 0.12);
  cairo_pattern_add_color_stop_rgb(dome, 1, 0.05, 0.04, 0.06);
  cairo_set_source(*p, dome);
  cairo_arc(*p, c.x, c.y, c.radius - 0.2, 0, 2 * M_PI);
  cairo_fill(*p);
  cairo_pattern_destroy(dome);
  // The gloss: a pale crescent over the upper half.
  cairo_save(*p);
  cairo_arc(*p, c.x, c.y, c.radius - 1, 0, 2 * M_PI);
  cairo_clip(*p);
  cairo_save(*p);
  cairo_translate(*p, c.x, c.y - c.radius * 0.45);
  cairo_scale(*p, c.radius * 0.8, c.radius * 0.5);
  cairo_arc(*p, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(*p);
  LinearSource(*p, 0, c.y - c.radius, 0, c.y, {1, 1, 1}, 0.22, {1, 1, 1}, 0);
  cairo_fill(*p);
  cairo_restore(*p);
}

// The name pressed into the lacquer below the display: a dark cut with a
// highlight on its lower lip.
void PaintEngraving(Bitmap& skin) {
  Paint p(skin);
  SelectFont(*p, "DejaVu Sans", true, 7);
  const char* text = "M O X V A L E";
  const double x = std::round(158 - TextWidth(*p, text) / 2);
  cairo_move_to(*p, x, 217);
  SetColour(*p, {1, 0.9, 0.95}, 0.16);
  cairo_show_text(*p, text);
  cairo_move_to(*p, x, 216);
  SetColour(*p, {0, 0, 0}, 0.55);
  cairo_show_text(*p, text);
}

Bitmap PaintSkin() {
  Bitmap skin = Canvas(kSkinWidth, kSkinHeight);
  Bitmap shape = BodyShape();
  Over(skin, ShadowOf(shape, 0, 3, 3, 0.75));
  PaintBody(skin, shape);
  PaintGloss(skin, shape);
  PaintGrille(skin, 50, 72, 36, 54);
  PaintGrille(skin, 234, 72, 36, 82);
  PaintDisplay(skin);
  PaintSeekGroove(skin);
  PaintKnobWell(skin);
  PaintEngraving(skin);
  PaintDome(skin, kPlayPauseDome);
  PaintDome(skin, kForwardDome);
  PaintDome(skin, kBackwardDome);
  // The logos and the window buttons hang below the body on bare ground.
  for (const Rect& b : {kProductLogoImage, kPublisherLogo, kAboutImage, kMinimizeImage, kCloseImage}) {
    ClearRect(skin, b.x, b.y, b.right(), b.bottom());
  }
  return skin;
}

// ---- Analyzer ----------------------------------------------------------------

constexpr int kCellStepX = 7;
constexpr int kCellStepY = 6;

// A lit cell: an opaque 4 x 3 core in a rim of the given alphas.
Bitmap Cell(Rgb core, int edgeAlphaRows, int edgeAlphaColumns, int cornerAlpha) {
  Bitmap cell = Canvas(6, 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      bool rimX = x == 0 || x == 5;
      bool rimY = y == 0 || y == 4;
      int alpha = rimX && rimY ? cornerAlpha : rimY ? edgeAlphaRows : rimX ? edgeAlphaColumns : 255;
      SetLogical(cell, x, y, Pixel(core, alpha / 255.0));
    }
  }
  return cell;
}

// The analyzer's ground: the display under it with every cell dark.
Bitmap AnalyzerGround(const Bitmap& skin, Rgb dark) {
  Bitmap ground = Crop(skin, kAnalyzer.x, kAnalyzer.y, kAnalyzer.width, kAnalyzer.height);
  Paint p(ground);
  for (int c = 0; c < 12; ++c) {
    for (int r = 1; r <= 8; ++r) {
      double x = c * kCellStepX, y = 48 - kCellStepY * r;
      cairo_rectangle(*p, x + 1, y + 1, 4, 3);
      SetColour(*p, dark, 1);
      cairo_fill(*p);
      cairo_rectangle(*p, x + 0.5, y + 0.5, 5, 4);
      SetColour(*p, dark, 0.35);
      cairo_set_line_width(*p, 1);
      cairo_stroke(*p);
    }
  }
  return ground;
}

void PaintAnalyzer(Artwork& art, const Bitmap& skin) {
  art.images["M_ANALYZER_SUB.BMP"] = AnalyzerGround(skin, FromBytes(44, 22, 30));
  art.images["M_ANALYZER_SUB_BW.BMP"] = Greyscale(AnalyzerGround(skin, FromBytes(40, 40, 40)));
  art.images["M_ANALYZER_LOW.BMP"] = Cell(kPink, 102, 76, 26);
  art.images["M_ANALYZER_MEDIUM.BMP"] = Cell(kYellow, 102, 76, 26);
  art.images["M_ANALYZER_HIGH.BMP"] = Cell(kRed, 103, 103, 38);
  art.images["M_ANALYZER_LOW_BW.BMP"] = Cell(FromBytes(223, 223, 223), 102, 76, 26);
  art.images["M_ANALYZER_MEDIUM_BW.BMP"] = Cell(FromBytes(173, 173, 173), 102, 76, 26);
  art.images["M_ANALYZER_HIGH_BW.BMP"] = Cell(FromBytes(123, 123, 123), 102, 76, 26);
}

// ---- Solid images ------------------------------------------------------------

Bitmap Solid(int w, int h, Rgb c) {
  Bitmap b = Canvas(w, h);
  std::fill(b.pixels().begin(), b.pixels().end(), Pixel(c));
  return b;
}

void PaintSolids(Artwork& art) {
  art.images["M_TITLE.BMP"] = Solid(125, 13, kYellow);
  art.images["M_AUTHOR.BMP"] = Solid(97, 13, kBrick);
  art.images["M_REMAKEBY.BMP"] = Solid(81, 13, kWine);
  art.images["M_SCROLLBAR.BMP"] = Solid(81, 5, kYellow);
  art.images["M_SCROLLBARBLOOM.BMP"] = Solid(81, 5, kRed);
  art.images["M_SCROLLSLIDER.BMP"] = Solid(7, 5, kWine);
  art.images["M_SCROLLSLIDERBLOOM.BMP"] = Solid(7, 5, kYellow);
  art.images["M_TIMER.BMP"] = Solid(35, 9, kYellow);
}

// ---- Knob ring -----------------------------------------------------------------

// The ring's coverage: from 137 degrees over the top to -50 degrees, 19 to
// 23 pixels out, with soft edges.
Bitmap RingCoverage() {
  Bitmap ring = Canvas(42, 42);
  Paint p(ring);
  cairo_set_source_rgb(*p, 1, 1, 1);
  cairo_arc(*p, kRingCentreX, kRingCentreY, 23, -137 * kDeg, 50 * kDeg);
  cairo_arc_negative(*p, kRingCentreX, kRingCentreY, 19, 50 * kDeg, -137 * kDeg);
  cairo_close_path(*p);
  cairo_fill(*p);
  return ring;
}

Bitmap Tinted(const Bitmap& coverage, Rgb colour) {
  Bitmap out(coverage.width(), coverage.height());
  for (std::size_t i = 0; i < out.pixels().size(); ++i) {
    out.pixels()[i] = Pixel(colour, gfx::AlphaOf(coverage.pixels()[i]) / 255.0);
  }
  return out;
}

// ---- Transport -----------------------------------------------------------------

// Light that adds to the dome beneath: colour well above alpha, a pink
// ring just inside the rim around a soft warm core.
Bitmap Bloom(int size, double domeRadius) {
  Bitmap bloom = Canvas(size, size);
  const double c = size / 2.0;
  const double unit = 1.0 / PaintScale();
  const Rgb ring{1.0, 0.35, 0.75};
  const Rgb core{1.0, 0.8, 0.25};
  for (int y = 0; y < bloom.height(); ++y) {
    for (int x = 0; x < bloom.width(); ++x) {
      const double d = std::hypot((x + 0.5) * unit - c, (y + 0.5) * unit - c);
      const double coreLight = 0.55 * std::exp(-std::pow(d / (domeRadius * 0.7), 2));
      double ringLight = std::exp(-std::pow((d - domeRadius * 0.95) / std::max(0.8, domeRadius * 0.13), 2));
      // Fade out at the edge of the image.
      ringLight *= std::clamp(c - d + 0.5, 0.0, 1.0);
      const double r = std::min(1.0, ring.r * ringLight + core.r * coreLight);
      const double g = std::min(1.0, ring.g * ringLight + core.g * coreLight);
      const double b = std::min(1.0, ring.b * ringLight + core.b * coreLight);
      const double alpha = 0.25 * std::max(ringLight, coreLight);
      auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
      bloom.at(x, y) = gfx::Argb(byte(alpha), byte(r), byte(g), byte(b));
    }
  }
  return bloom;
}

Bitmap PlayIcon() {
  Bitmap icon = Canvas(7, 13);
  Paint p(icon);
  SetColour(*p, kYellow);
  cairo_move_to(*p, 0, 0);
  cairo_line_to(*p, 7, 6.5);
  cairo_line_to(*p, 0, 13);
  cairo_close_path(*p);
  cairo_fill(*p);
  return icon;
}

Bitmap PauseIcon() {
  Bitmap icon = Canvas(9, 11);
  Paint p(icon);
  SetColour(*p, kYellow);
  cairo_rectangle(*p, 0, 0, 3, 11);
  cairo_rectangle(*p, 6, 0, 3, 11);
  cairo_fill(*p);
  return icon;
}

void PaintTransport(Artwork& art) {
  art.images["M_PLAY.BMP"] = PlayIcon();
  art.images["M_PAUSE.BMP"] = PauseIcon();
  art.images["M_FORWARD.BMP"] =
      FromPixelArt({"#..#...", "##.##..", "#######", "#######", "##.##..", "#..#..."}, Pixel(kYellow));
  art.images["M_BACKWARD.BMP"] = FromPixelArt({"..#", "###", "..#"}, Pixel(kYellow));
  art.images["M_PLAYPAUSE_BLOOM.BMP"] = Bloom(27, kPlayPauseDome.radius);
  art.images["M_FORWARD_BLOOM.BMP"] = Bloom(18, kForwardDome.radius);
  art.images["M_BACKWARD_BLOOM.BMP"] = Bloom(9, kBackwardDome.radius);
}

// ---- Window buttons and logos ------------------------------------------------

void PaintWindowButtons(Artwork& art) {
  const std::uint32_t white = Pixel({1, 1, 1});
  art.images["M_ABOUT.BMP"] =
      WithOutline(FromPixelArt({".........", "....#....", ".........", "...##....", "....#....", "....#....",
                                "....#....", "...###...", "........."},
                               white));
  art.images["M_MINIMIZE.BMP"] =
      WithOutline(FromPixelArt({"...........", "...........", "...........", "...........", ".#########.",
                                ".#########.", "..........."},
                               white));
  art.images["M_CLOSE.BMP"] =
      WithOutline(FromPixelArt({".........", ".##...##.", "..##.##..", "...###...", "...###...", "..##.##..",
                                ".##...##.", ".........", "........."},
                               white));
}

// "QUONLEY" in crisp capitals, white over grey, outlined in black. Its two
// top rows stay bare: the product logo's redraw, which reaches that far
// down, copies its own transparent bottom rows over them.
Bitmap PublisherLogo() {
  Bitmap letters = Canvas(94, 12);
  {
    Paint p(letters);
    cairo_select_font_face(*p, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(*p, 10);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_FULL);
    cairo_set_font_options(*p, o);
    cairo_font_options_destroy(o);
    const char* text = "QUONLEY";
    double advance = 0;
    for (const char* c = text; *c != 0; ++c) {
      advance += TextWidth(*p, std::string_view(c, 1));
    }
    const double gap = (90 - advance) / 6;
    double x = 2;
    for (const char* c = text; *c != 0; ++c) {
      std::string one(c, 1);
      cairo_move_to(*p, std::round(x), 10);
      cairo_set_source_rgb(*p, 1, 1, 1);
      cairo_show_text(*p, one.c_str());
      x += TextWidth(*p, one) + gap;
    }
  }
  // Lower half of the letters in grey.
  for (int y = Px(7); y < letters.height(); ++y) {
    for (int x = 0; x < letters.width(); ++x) {
      if (gfx::AlphaOf(letters.at(x, y)) != 0) {
        letters.at(x, y) = Pixel(FromBytes(178, 172, 180));
      }
    }
  }
  ClearRect(letters, 0, 0, 94, 3);
  ClearRect(letters, 0, 11, 94, 12);
  return WithOutline(letters);
}

// The 16 pixels of the product logo's last two rows that the masked copy
// leaves alone.
constexpr std::array<std::array<int, 4>, 2> kMaskHoles = {{{28, 77, 79, 0}, {29, 76, 80, 0}}};

bool InMaskHole(int x, int y) {
  for (const auto& hole : kMaskHoles) {
    if (y == hole[0] && ((x >= hole[1] && x <= hole[2]) || (x >= hole[1] + 50 && x <= hole[2] + 50))) {
      return true;
    }
  }
  return false;
}

void PaintLogos(Artwork& art) {
  Bitmap colour = ProductLettering(179, true);
  Bitmap grey = ProductLettering(179, false);
  Bitmap mask = Canvas(178, 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 179; ++x) {
      if (InMaskHole(x, y) || x == 178) {
        SetLogical(colour, x, y, 0);
        SetLogical(grey, x, y, 0);
      }
      if (x < 178) {
        SetLogical(mask, x, y, InMaskHole(x, y) ? gfx::Argb(255, 0, 0, 0) : gfx::Argb(255, 255, 255, 255));
      }
    }
  }
  Bitmap glow = Canvas(179, 30);
  for (std::size_t i = 0; i < glow.pixels().size(); ++i) {
    std::uint32_t a = gfx::AlphaOf(colour.pixels()[i]);
    glow.pixels()[i] = gfx::Argb(a, a, a, a);
  }
  art.images["M_MOXVALE.BMP"] = colour;
  art.images["M_MOXVALE_BW.BMP"] = grey;
  art.images["M_MOXVALEGLOW.BMP"] = glow;
  art.images["M_MOXVALEMASK.BMP"] = mask;
  art.images["M_QUONLEY.BMP"] = PublisherLogo();
}

}  // namespace

void PaintPlayer(Artwork& art) {
  Bitmap skin = PaintSkin();
  PaintAnalyzer(art, skin);
  art.images["M_PLAYER.BMP"] = skin;
  PaintSolids(art);
  Bitmap ring = RingCoverage();
  art.images["M_VOLUME.BMP"] = Tinted(ring, kMaroon);
  art.images["M_VOLUMEBLOOM.BMP"] = Tinted(ring, kYellow);
  PaintTransport(art);
  PaintWindowButtons(art);
  PaintLogos(art);
}

}  // namespace moxvale::artwork
