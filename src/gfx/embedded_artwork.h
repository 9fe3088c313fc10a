#pragma once

// The artwork built into the executable: every image into the bitmap store,
// the hand cursor and the tray icon, each decoded once.

#include <optional>

#include "gfx/bitmap_store.h"
#include "gfx/image_codec.h"

namespace moxvale::gfx {

// Stores every embedded image under its resource name.
void LoadEmbeddedBitmaps(BitmapStore& store);

// "HAND.CUR", or nothing when it is missing or damaged.
std::optional<CursorImage> LoadHandCursor();

// The 16 x 16 tray icon (icon group "101"), or nothing.
std::optional<Bitmap> LoadTrayIcon();

}  // namespace moxvale::gfx
