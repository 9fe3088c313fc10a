// Renders the embedded artwork for review: a contact sheet of every image
// and each window composed at rest (and lit), as PNG files, at one scale
// (1 unless given): the images painted at that scale, placed at their
// logical positions through the drawing operations, as the windows draw
// them, and the labels in the label font made for the scale.
//
//   moxvale_artwork_review <output directory> [<scale>]

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gfx/bitmap_store.h"
#include "gfx/draw.h"
#include "gfx/embedded_artwork.h"
#include "gfx/label_font.h"

namespace {

using moxvale::gfx::Bitmap;
using moxvale::gfx::BitmapStore;

// Device pixels to the logical pixel.
int g_scale = 1;

// A logical position: the drawing operations map it through the bitmaps'
// scale.
moxvale::gfx::Point At(int x, int y) {
  // Coordinates stay logical here, unlike Px below, so the window layouts can use the same numbers
  // as the player layout whatever the scale.
  return {x, y};
}
// A logical length in device pixels (for the contact sheet's cairo layout).
int Px(int logical) {
  // For example, Px(24) is 48 device pixels when the review runs at scale 2.
  return logical * g_scale;
}

// Owns one ARGB32 image surface and destroys it when the scope ends, so each early exit from a
// layout still frees it.
struct Surface {
  cairo_surface_t* s;
  explicit Surface(int w, int h) : s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {}
  ~Surface() { cairo_surface_destroy(s); }
};

// Draws a premultiplied bitmap at (x, y) onto a cairo context.
void Put(cairo_t* cr, const Bitmap& bitmap, double x, double y) {
  // cairo_image_surface_create_for_data needs writable memory, so the bitmap is copied. The
  // surface borrows the copy's pixels and is destroyed before the copy leaves scope. The painted
  // result is already in the target by then.
  Bitmap copy = bitmap;
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy.pixels().data()),
                                          CAIRO_FORMAT_ARGB32, copy.width(), copy.height(), copy.stride());
  cairo_set_source_surface(cr, s, x, y);
  cairo_paint(cr);
  cairo_surface_destroy(s);
}

// A desktop-like ground: a soft blue-grey gradient with a checker, so that
// both the shape and any stray transparency show.
void Desktop(cairo_t* cr, int w, int h) {
  // The diagonal gradient runs from the top left to the bottom right corner of the given size.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, w, h);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.32, 0.42, 0.52);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.62, 0.66, 0.70);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  // Each row of 16-pixel squares starts at x 0 or 16 in turn, with a step of 32, giving a
  // checkerboard. All the squares go into one path and get one fill of 6 % white.
  for (int y = 0; y < h; y += 16) {
    for (int x = (y / 16) % 2 * 16; x < w; x += 32) {
      cairo_rectangle(cr, x, y, 16, 16);
    }
  }
  cairo_set_source_rgba(cr, 1, 1, 1, 0.06);
  cairo_fill(cr);
}

void Save(cairo_surface_t* s, const std::filesystem::path& path) {
  // The path is printed as each file is written, so the caller sees the list of outputs.
  cairo_surface_write_to_png(s, path.c_str());
  std::printf("%s\n", path.c_str());
}

const Bitmap& Img(BitmapStore& store, const char* name) {
  // A missing name gives this empty static bitmap instead of a null. The drawing calls below then
  // always get a valid reference.
  static const Bitmap kNone;
  const auto& info = store.Lookup(name);
  return info.bitmap ? *info.bitmap : kNone;
}

// The label technique: the text cut out of the ground, over the colour.
void DrawLabel(Bitmap& frame, const moxvale::gfx::LabelFont& font, int left, int top, int right, int bottom,
               const Bitmap& colour, const std::string& text) {
  // The right and bottom edges are inclusive, hence the +1. The title box 96..220 by 87..99 gives
  // 125 x 13, the size of M_TITLE.BMP.
  auto ground = moxvale::gfx::CopyRectToBitmap(frame, {left, top, right - left + 1, bottom - top + 1});
  Bitmap canvas = *ground.bitmap;
  font.CutOutText(canvas, text);
  // The colour goes down first and the ground, with the text cut out of it, goes over it, so the
  // colour shows only through the letters.
  moxvale::gfx::BlendImage(frame, At(left, top), colour, 255);
  moxvale::gfx::BlendImage(frame, At(left, top), canvas, 255);
}

Bitmap ComposePlayer(BitmapStore& store, bool lit, bool colour) {
  using namespace moxvale::gfx;
  Bitmap frame = Img(store, "M_PLAYER.BMP");
  // The label font is opened for the same scale as the images. If it can't be opened, the labels
  // are left out and the rest of the window is still composed.
  auto font = LabelFont::Open(g_scale);
  // Lit, 127 + 16 * 8 reaches 255 for the window buttons and logos. At rest they stay at 127.
  const int level8 = lit ? 8 : 0;
  const int level7 = lit ? 7 : 0;
  BlendImage(frame, At(218, 274), Img(store, "M_ABOUT.BMP"), ConstantAlpha(127 + 16 * level8));
  BlendImage(frame, At(228, 275), Img(store, "M_MINIMIZE.BMP"), ConstantAlpha(127 + 16 * level8));
  BlendImage(frame, At(240, 274), Img(store, "M_CLOSE.BMP"), ConstantAlpha(127 + 16 * level8));
  // The product logo is copied through its mask. Its glow, passed 16 * level8, adds 128 only when
  // lit.
  CopyMasked(frame, At(61, 243), Img(store, colour ? "M_MOXVALE.BMP" : "M_MOXVALE_BW.BMP"),
             Img(store, "M_MOXVALEMASK.BMP"));
  BlendImage(frame, At(61, 243), Img(store, "M_MOXVALEGLOW.BMP"), ConstantAlpha(16 * level8));
  BlendImage(frame, At(118, 271), Img(store, "M_QUONLEY.BMP"), ConstantAlpha(127 + 16 * level8));
  BlendImage(frame, At(208, 203), Img(store, "M_PLAYPAUSE_BLOOM.BMP"), ConstantAlpha(16 * level7));
  BlendImage(frame, At(217, 211), Img(store, "M_PAUSE.BMP"), 255);
  BlendImage(frame, At(234, 186), Img(store, "M_FORWARD_BLOOM.BMP"), ConstantAlpha(16 * level7));
  BlendImage(frame, At(240, 192), Img(store, "M_FORWARD.BMP"), 255);
  BlendImage(frame, At(253, 176), Img(store, "M_BACKWARD_BLOOM.BMP"), ConstantAlpha(16 * level7));
  BlendImage(frame, At(256, 179), Img(store, "M_BACKWARD.BMP"), 255);
  CopyImage(frame, At(117, 159), Img(store, "M_SCROLLBAR.BMP"));
  // Lit, the bar's bloom is passed 15 * 7 = 105 and the blooms around it 112. At rest each is
  // passed 0.
  BlendImage(frame, At(117, 159), Img(store, "M_SCROLLBARBLOOM.BMP"), ConstantAlpha(15 * level7));
  CopyImage(frame, At(117 + 24, 159), Img(store, "M_SCROLLSLIDER.BMP"));
  BlendImage(frame, At(117 + 24, 159), Img(store, "M_SCROLLSLIDERBLOOM.BMP"), ConstantAlpha(16 * level7));
  if (font) {
    DrawLabel(frame, *font, 96, 87, 220, 99, Img(store, "M_TITLE.BMP"), "Velvet Orbit");
    DrawLabel(frame, *font, 109, 170, 205, 182, Img(store, "M_AUTHOR.BMP"), "Lisandra Kroll");
    // The module (black and white) view leaves the remake label empty.
    DrawLabel(frame, *font, 118, 72, 198, 84, Img(store, "M_REMAKEBY.BMP"), colour ? "Hannu Pelt" : "");
    DrawLabel(frame, *font, 139, 188, 173, 196, Img(store, "M_TIMER.BMP"), "-02:47");
  }
  // The knob at 70 %.
  BlendImage(frame, At(59, 134), Img(store, "M_VOLUME.BMP"), ConstantAlpha(16 * level7 + 31));
  Bitmap litArc = Img(store, "M_VOLUMEBLOOM.BMP");
  // 59.7 is 30 % of 199, matching the 70 % setting. Only the copy in litArc is cut, so the store's
  // image stays whole.
  ClearWedge(litArc, At(18, 23), 25, -59, (1 - 0.7) * 199);
  // Lit, 24 * 7 + 95 = 263 is clamped to 255. At rest the arc is drawn at 95.
  BlendImage(frame, At(59, 134), litArc, static_cast<std::uint8_t>(std::min(255, 24 * level7 + 95)));
  // The analyzer with a spectrum in it.
  const char* set[3] = {colour ? "M_ANALYZER_LOW.BMP" : "M_ANALYZER_LOW_BW.BMP",
                        colour ? "M_ANALYZER_MEDIUM.BMP" : "M_ANALYZER_MEDIUM_BW.BMP",
                        colour ? "M_ANALYZER_HIGH.BMP" : "M_ANALYZER_HIGH_BW.BMP"};
  CopyImage(frame, At(116, 106), Img(store, colour ? "M_ANALYZER_SUB.BMP" : "M_ANALYZER_SUB_BW.BMP"));
  const int lit8[12] = {8, 7, 7, 6, 5, 6, 4, 3, 3, 2, 1, 1};
  for (int r = 1; r <= 8; ++r) {
    // Rows 1 to 4 use the low cell, 5 to 7 the medium one and row 8 the high one.
    const Bitmap& cell = Img(store, set[r <= 4 ? 0 : r <= 7 ? 1 : 2]);
    for (int c = 0; c < 12; ++c) {
      // A column is full up to its height, the next row glows at 159 and the rows above are dark.
      // Column 3 (height 6) lights rows 1 to 6, row 7 at 159 and row 8 not at all.
      int intensity = r <= lit8[c] ? 255 : r == lit8[c] + 1 ? 159 : 0;
      // 154 - 6r puts row 1 at y 148 and row 8 at y 106, the analyzer's top.
      BlendImage(frame, At(116 + 7 * c, 152 - 6 * r + 2), cell, static_cast<std::uint8_t>(intensity));
    }
  }
  return frame;
}

Bitmap SplashFrame(BitmapStore& store, int n) {
  using namespace moxvale::gfx;
  Bitmap frame = Img(store, "S_BACKGROUND.BMP");
  // Frame 0 is only the flash and the label, with none of the fades.
  if (n == 0) {
    CopyImage(frame, At(0, 0), Img(store, "S_FLASH.BMP"));
    BlendImage(frame, At(20, 259), Img(store, "S_LABEL.BMP"), 255);
    return frame;
  }
  CopyImage(frame, At(0, 0), Img(store, "S_DARKFLASH.BMP"));
  // The tracker rises to 4 * 63 = 252 at n = 64 and falls back to 0 at n = 128. At n = 30 it is
  // 116.
  BlendImage(frame, At(0, 0), Img(store, "S_TRACKER.BMP"),
             ConstantAlpha(n <= 64 ? 4 * (n - 1) : 4 * (128 - n)));
  // The flash fades from 254 at n = 1 to 0 at n = 128.
  BlendImage(frame, At(0, 0), Img(store, "S_FLASH.BMP"), ConstantAlpha(2 * (128 - n)));
  if (n >= 44) {
    // At n = 44 this is 0. From n = 52 it is capped at 47.
    BlendImage(frame, At(148, 81), Img(store, "S_CELLSSMOOTH.BMP"), ConstantAlpha(std::min(47, 6 * n - 264)));
  }
  if (n >= 54) {
    // Starts at 0 at n = 54 and reaches the 255 cap at n = 97.
    BlendImage(frame, At(157, 85), Img(store, "S_CELLS.BMP"), ConstantAlpha(std::min(255, 6 * n - 324)));
  }
  if (n >= 112) {
    // The shadow sits one pixel right and below the analyzer drawn over it. The analyzer fades in
    // over 16 steps and is full at n = 128.
    BlendImage(frame, At(52, 213), Img(store, "S_ANALYZERSHADOW.BMP"), 112);
    BlendImage(frame, At(51, 212), Img(store, "S_ANALYZER.BMP"),
               ConstantAlpha(std::min(255, 16 * (n - 112))));
  }
  BlendImage(frame, At(20, 259), Img(store, "S_LABEL.BMP"), 255);
  return frame;
}

Bitmap AboutFrame(BitmapStore& store) {
  using namespace moxvale::gfx;
  Bitmap frame = Img(store, "A_ABOUT.BMP");
  BlendImage(frame, At(357, 7), Img(store, "A_CLOSE.BMP"), 127);
  BlendRect(frame, At(9, 25), Img(store, "A_CONTENT.BMP"), {0, 1, 354, 226}, 255);
  return frame;
}

void WriteWindows(BitmapStore& store, const std::filesystem::path& dir) {
  struct Shot {
    const char* file;
    Bitmap bitmap;
  };
  Shot shots[] = {
      {"player-rest.png", ComposePlayer(store, false, true)},
      {"player-lit.png", ComposePlayer(store, true, true)},
      {"player-module.png", ComposePlayer(store, false, false)},
      {"splash-first.png", SplashFrame(store, 0)},
      {"splash-tick-030.png", SplashFrame(store, 30)},
      {"splash-tick-064.png", SplashFrame(store, 64)},
      {"splash-tick-100.png", SplashFrame(store, 100)},
      {"splash-final.png", SplashFrame(store, 128)},
      {"about-rest.png", AboutFrame(store)},
  };
  for (auto& shot : shots) {
    // The margin lets the desktop ground show around the window's outline, 24 logical pixels on
    // each side.
    const int margin = Px(24);
    Surface out(shot.bitmap.width() + 2 * margin, shot.bitmap.height() + 2 * margin);
    cairo_t* cr = cairo_create(out.s);
    Desktop(cr, shot.bitmap.width() + 2 * margin, shot.bitmap.height() + 2 * margin);
    Put(cr, shot.bitmap, margin, margin);
    cairo_destroy(cr);
    Save(out.s, dir / shot.file);
  }
}

void WriteContactSheet(BitmapStore& store, const std::filesystem::path& dir) {
  const int width = Px(1400);
  const int gap = Px(14);
  // Lay out in rows, tallest credits image last in its own column.
  struct Item {
    std::string name;
    const Bitmap* bitmap;
    int x = 0, y = 0;
  };
  std::vector<Item> items;
  // A_CONTENT.BMP is kept out of the rows. It gets the column on the right.
  for (const auto& [name, info] : store.entries()) {
    if (info.bitmap && name != "A_CONTENT.BMP") {
      items.push_back({name, info.bitmap.get()});
    }
  }
  // Tallest first. stable_sort keeps equal heights in store order, and each row's first image sets
  // its height.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.bitmap->height() > b.bitmap->height(); });
  // At scale 1 the rows wrap before x 1004. The right column starts at 1032.
  const int columnWidth = width - Px(354) - 3 * gap;
  int x = gap, y = gap, rowHeight = 0;
  for (auto& item : items) {
    // Narrow images still take 160 logical pixels, so their labels have room.
    int w = std::max(item.bitmap->width(), Px(160));
    if (x + w > columnWidth) {
      x = gap;
      y += rowHeight + Px(22);
      rowHeight = 0;
    }
    item.x = x;
    item.y = y;
    x += w + gap;
    rowHeight = std::max(rowHeight, item.bitmap->height());
  }
  // The sheet is at least 1548 pixels tall at scale 1, whatever the rows need.
  const int height = std::max(y + rowHeight + Px(30), Px(1500) + 2 * gap + Px(20));
  Surface out(width, height);
  cairo_t* cr = cairo_create(out.s);
  cairo_set_source_rgb(cr, 0.16, 0.17, 0.19);
  cairo_paint(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, Px(9));
  auto place = [&](const std::string& name, const Bitmap& bitmap, int px, int py) {
    // Checker under each image, so its alpha shows.
    const int cell = Px(4);
    for (int cy = 0; cy < bitmap.height(); cy += cell) {
      for (int cx = 0; cx < bitmap.width(); cx += cell) {
        // Squares of 4 logical pixels alternate between two greys. The min calls trim the last
        // square in each row and column to the image's edge.
        double v = ((cx + cy) / cell) % 2 ? 0.36 : 0.28;
        cairo_set_source_rgb(cr, v, v, v);
        cairo_rectangle(cr, px + cx, py + cy, std::min(cell, bitmap.width() - cx),
                        std::min(cell, bitmap.height() - cy));
        cairo_fill(cr);
      }
    }
    Put(cr, bitmap, px, py);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    cairo_move_to(cr, px, py + bitmap.height() + Px(11));
    // The label shows the device size, so at scale 2 M_TITLE.BMP reads 250x26.
    std::string label = name + "  " + std::to_string(bitmap.width()) + "x" + std::to_string(bitmap.height());
    cairo_show_text(cr, label.c_str());
  };
  for (const auto& item : items) {
    place(item.name, *item.bitmap, item.x, item.y);
  }
  place("A_CONTENT.BMP", Img(store, "A_CONTENT.BMP"), width - Px(354) - gap, gap);
  // The cursor and tray icon are placed along the bottom edge, 60 logical pixels up, when they
  // load.
  if (auto cursor = moxvale::gfx::LoadHandCursor(g_scale)) {
    place("HAND.CUR", cursor->image, gap, height - Px(60));
  }
  if (auto icon = moxvale::gfx::LoadTrayIcon(g_scale)) {
    place("icon 101", icon->width() ? *icon : Bitmap(), gap + Px(140), height - Px(60));
  }
  cairo_destroy(cr);
  Save(out.s, dir / "contact-sheet.png");
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that isn't a number. That scale goes on to LoadEmbeddedBitmaps, whose
  // failure ends in the usage message.
  g_scale = argc == 3 ? std::atoi(argv[2]) : 1;
  BitmapStore store;
  if ((argc != 2 && argc != 3) || !moxvale::gfx::LoadEmbeddedBitmaps(store, g_scale)) {
    std::fprintf(stderr, "usage: %s <output directory> [<scale the artwork is painted at>]\n", argv[0]);
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  WriteContactSheet(store, argv[1]);
  WriteWindows(store, argv[1]);
  return 0;
}
