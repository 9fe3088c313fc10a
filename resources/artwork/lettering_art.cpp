// The product's name as rounded lettering, shared by the player's logo and
// the splash.

#include <algorithm>
#include <cmath>
#include <string>

#include "art_kit.h"
#include "artwork.h"

namespace moxvale::artwork {
namespace {

constexpr const char* kName = "moxvale #";
constexpr const char* kLast = "2";
constexpr int kHeight = 30;
constexpr double kBaseline = 22;
constexpr double kSize = 25;
// The shadow's darkest alpha.
constexpr std::uint32_t kShadowPeak = 177;

// Draws `text` in white from (x, baseline), its corners rounded by a
// round-jointed stroke of its outline; returns where the next text starts.
double DrawRounded(Bitmap& into, double x, const char* text) {
  Paint p(into);
  SelectFont(*p, "DejaVu Sans", true, kSize);
  cairo_move_to(*p, x, kBaseline);
  cairo_text_path(*p, text);
  cairo_set_source_rgb(*p, 1, 1, 1);
  cairo_set_line_join(*p, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(*p, 1.6);
  cairo_fill_preserve(*p);
  cairo_stroke(*p);
  return x + TextWidth(*p, text);
}

// The letters' coverage; the last character on its own.
void DrawLetters(Bitmap& body, Bitmap& last) {
  const double end = DrawRounded(body, 4, kName);
  DrawRounded(last, end - 1, kLast);
}

}  // namespace

Bitmap ProductLettering(int width, bool colour) {
  Bitmap body = Canvas(width, kHeight);
  Bitmap last = Canvas(width, kHeight);
  DrawLetters(body, last);
  Bitmap all = body;
  Over(all, last);

  // The shadow, scaled so that where it shows beside the letters its
  // darkest pixel has exactly the peak alpha, and never above it.
  Bitmap shadow = ShadowOf(all, 1, 2, 2, 1.0);
  std::uint32_t peak = 0;
  for (std::size_t i = 0; i < shadow.pixels().size(); ++i) {
    if (gfx::AlphaOf(all.pixels()[i]) == 0) {
      peak = std::max(peak, gfx::AlphaOf(shadow.pixels()[i]));
    }
  }
  if (peak > 0) {
    for (auto& px : shadow.pixels()) {
      std::uint32_t a = std::min(kShadowPeak, (gfx::AlphaOf(px) * kShadowPeak + peak / 2) / peak);
      px = gfx::Argb(a, 0, 0, 0);
    }
  }

  const Rgb letters = colour ? kPink : FromBytes(205, 205, 205);
  const Rgb final = colour ? kYellow : FromBytes(250, 250, 250);
  Bitmap out = shadow;
  Over(out, [&] {
    Bitmap b = Canvas(width, kHeight);
    for (std::size_t i = 0; i < b.pixels().size(); ++i) {
      b.pixels()[i] = Pixel(letters, gfx::AlphaOf(body.pixels()[i]) / 255.0);
    }
    return b;
  }());
  Over(out, [&] {
    Bitmap b = Canvas(width, kHeight);
    for (std::size_t i = 0; i < b.pixels().size(); ++i) {
      b.pixels()[i] = Pixel(final, gfx::AlphaOf(last.pixels()[i]) / 255.0);
    }
    return b;
  }());
  return out;
}

}  // namespace moxvale::artwork
