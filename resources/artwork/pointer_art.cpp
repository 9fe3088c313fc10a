// The hand cursor and the tray icon.

#include "art_kit.h"
#include "artwork.h"

namespace moxvale::artwork {
namespace {

// The hand's parts: the raised index finger, the three folded fingers, the
// palm and the thumb.
void HandParts(cairo_t* cr) {
  RoundedRect(cr, 8, 1.5, 5, 17, 2.5);
  RoundedRect(cr, 13, 10.5, 4.5, 8, 2.2);
  RoundedRect(cr, 17.5, 11.5, 4.5, 8, 2.2);
  RoundedRect(cr, 22, 13, 4, 7.5, 2);
  RoundedRect(cr, 8, 15, 18, 13.5, 4.5);
  cairo_save(cr);
  cairo_translate(cr, 7.5, 19.5);
  cairo_rotate(cr, -0.75);
  RoundedRect(cr, -7, -2.5, 10, 5, 2.5);
  cairo_restore(cr);
}

gfx::CursorImage HandCursor() {
  Bitmap hand = Canvas(32, 32);
  {
    Paint p(hand);
    // The outline's top (the fingertip) and bottom (the palm's foot) lie on
    // whole pixels: crisp at 1x, and at every scale the rows above the hot
    // spot hold nothing solid.
    cairo_translate(*p, 0, 0.5);
    // Outline first, then the fills, so that the parts merge into one hand.
    HandParts(*p);
    cairo_set_source_rgb(*p, 0, 0, 0);
    cairo_set_line_width(*p, 2);
    cairo_set_line_join(*p, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(*p);
    HandParts(*p);
    cairo_set_source_rgb(*p, 1, 1, 1);
    cairo_fill(*p);
    // Creases between the tips of the folded fingers.
    cairo_set_line_width(*p, 1);
    SetColour(*p, {0, 0, 0}, 0.85);
    const struct { double x, top, bottom; } creases[] = {{13, 11, 16}, {17.5, 12, 16.5}, {22, 13.5, 17}};
    for (const auto& c : creases) {
      cairo_move_to(*p, c.x, c.top);
      cairo_line_to(*p, c.x, c.bottom);
    }
    cairo_stroke(*p);
  }
  Bitmap out = ShadowOf(hand, 1, 1, 1, 0.45);
  Over(out, hand);
  // The fingertip is where the pointer is.
  return gfx::CursorImage{out, Px(10), Px(1)};
}

}  // namespace

void PaintPointerAndIcon(Artwork& art) {
  art.cursor = HandCursor();
  // 16 logical pixels square with only opaque and transparent pixels, drawn
  // at the device size so that every edge sits on a device pixel.
  art.trayIcon = Bitmap(Px(16), Px(16));
  Paint p(art.trayIcon, 1);
  PaintAppBadge(*p, Px(16), false);
}

}  // namespace moxvale::artwork
