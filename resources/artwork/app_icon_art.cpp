// The application's badge: a dark plum tile with four analyzer bars, the
// design of the tray icon, drawn anew at each size the desktop asks for.

#include <algorithm>
#include <cmath>

#include "art_kit.h"
#include "artwork.h"

namespace moxvale::artwork {

void PaintAppBadge(cairo_t* cr, int size, bool smooth) {
  const double unit = size / 16.0;
  // At small sizes every edge sits on a whole pixel; larger sizes keep the
  // proportions of the 16-pixel design with a rim of at least one pixel.
  const auto snap = [unit](double x) { return std::round(x * unit); };
  const double rim = std::max(1.0, snap(1));
  cairo_save(cr);
  cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  RoundedRect(cr, 0, 0, size, size, 3.5 * unit);
  SetColour(cr, FromBytes(120, 40, 60));
  cairo_fill(cr);
  RoundedRect(cr, rim, rim, size - 2 * rim, size - 2 * rim, 2.5 * unit);
  LinearSource(cr, 0, rim, 0, size - rim, FromBytes(52, 40, 52), 1, FromBytes(16, 12, 17), 1);
  cairo_fill(cr);
  if (smooth && size >= 32) {
    // A soft sheen across the top half, as on the player's lacquer.
    RoundedRect(cr, rim, rim, size - 2 * rim, (size - 2 * rim) / 2.0, 2.5 * unit);
    LinearSource(cr, 0, rim, 0, size / 2.0, FromBytes(255, 255, 255), 0.14, FromBytes(255, 255, 255), 0);
    cairo_fill(cr);
  }
  const struct {
    double x, height;
    Rgb colour;
  } bars[] = {{3, 6, kPink}, {6, 10, kYellow}, {9, 8, kPink}, {12, 4, kRed}};
  const double floor = snap(13);
  for (const auto& bar : bars) {
    const double x = snap(bar.x);
    const double top = snap(13 - bar.height);
    cairo_rectangle(cr, x, top, snap(bar.x + 2) - x, floor - top);
    SetColour(cr, bar.colour);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

Bitmap AppBadge(int size) {
  Bitmap icon(size, size);
  Paint p(icon, 1);
  // The smallest size stays crisp: only opaque and transparent pixels.
  PaintAppBadge(*p, size, size > 16);
  return icon;
}

}  // namespace moxvale::artwork
