#pragma once

// Everything the painter makes: the images by resource name, the hand
// cursor and the tray icon.

#include <cairo.h>

#include <map>
#include <string>

#include "gfx/bitmap.h"
#include "gfx/image_codec.h"

namespace moxvale::artwork {

struct Artwork {
  std::map<std::string, gfx::Bitmap> images;
  gfx::CursorImage cursor;
  gfx::Bitmap trayIcon;
};

// Each adds its window's images.
void PaintPlayer(Artwork& art);
void PaintSplash(Artwork& art);
// The credits name the tracks of the playlist at `playlistPath`.
void PaintAbout(Artwork& art, const std::string& playlistPath);
void PaintPointerAndIcon(Artwork& art);

// The product's name as rounded lettering, in colour or in greys, with its
// soft shadow; `width` x 30 logical pixels.
gfx::Bitmap ProductLettering(int width, bool colour);

// The application's badge (the tray icon's design) at `size` x `size`
// pixels of `cr`, anti-aliased when `smooth`.
void PaintAppBadge(cairo_t* cr, int size, bool smooth);
// The badge as an image of `size` x `size` device pixels, whatever the
// painting scale; sizes above 16 are anti-aliased.
gfx::Bitmap AppBadge(int size);

}  // namespace moxvale::artwork
