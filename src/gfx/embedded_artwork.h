#pragma once

// The artwork built into the executable: every image into the bitmap store,
// the hand cursor and the tray icon, each decoded once. The artwork is
// painted at scales 1, 2 and 3 (device pixels to the logical pixel); a
// program decodes only the set of the scale it runs at, under the same names
// at every scale, so the windows find their images whatever the scale.

#include <functional>
#include <optional>
#include <string_view>

#include "gfx/bitmap_store.h"
#include "gfx/image_codec.h"

namespace moxvale::gfx {

// Stores every embedded image of scale 1 under its resource name.
void LoadEmbeddedBitmaps(BitmapStore& store);
// Stores every embedded image painted at `scale` under its resource name;
// false (and nothing stored) when the artwork is not painted at that scale.
// The images `later` names are decoded only when first looked up.
bool LoadEmbeddedBitmaps(BitmapStore& store, int scale,
                         const std::function<bool(std::string_view name)>& later = {});

// "HAND.CUR" (its hot spot in device pixels of the scale), or nothing when it
// is missing or damaged.
std::optional<CursorImage> LoadHandCursor(int scale = 1);

// The tray icon (icon group "101"), 16 logical pixels square: 16 x 16 at
// scale 1, 32 x 32 at 2; or nothing.
std::optional<Bitmap> LoadTrayIcon(int scale = 1);

}  // namespace moxvale::gfx
