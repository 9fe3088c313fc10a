/*
 * Pulls the images painted at one scale out of the executable's resource table into a BitmapStore,
 * either decoded now or kept encoded until their first lookup. It also finds the hand cursor and
 * the tray icon among the resources by name, kind and scale and hands their bytes to the codec.
 */
#include "gfx/embedded_artwork.h"

#include <algorithm>

#include "embedded_resources.h"

namespace moxvale::gfx {

// The bool result is dropped, so this overload reports nothing when scale 1 is missing.
void LoadEmbeddedBitmaps(BitmapStore& store) {
  LoadEmbeddedBitmaps(store, 1);
}

bool LoadEmbeddedBitmaps(BitmapStore& store, int scale,
                         const std::function<bool(std::string_view name)>& later) {
  const auto all = resources::AllResources();
  const auto ofScale = [scale](const resources::Resource& resource) {
    return resource.kind == resources::ResourceKind::Bitmap && resource.scale == scale;
  };
  // Checked before the loop so that a scale with no artwork leaves the store untouched rather than
  // half filled.
  if (std::none_of(all.begin(), all.end(), ofScale)) {
    return false;
  }
  for (const resources::Resource& resource : all) {
    if (!ofScale(resource)) {
      continue;
    }
    if (later && later(resource.name)) {
      store.DeferResource(resource.name, resource.bytes, scale);
    } else {
      store.StoreResource(resource.name, resource.bytes, scale);
    }
  }
  // Decoded, the encoded images are not read again (the deferred ones only
  // once, much later): the resources' pages of the executable leave memory.
  resources::ReleaseResidentPages();
  return true;
}

std::optional<CursorImage> LoadHandCursor(int scale) {
  auto bytes = resources::FindResource("HAND.CUR", resources::ResourceKind::Cursor, scale);
  return bytes ? DecodeCursor(*bytes) : std::nullopt;
}

std::optional<Bitmap> LoadTrayIcon(int scale) {
  auto bytes = resources::FindResource("101", resources::ResourceKind::Icon, scale);
  return bytes ? DecodeImage(*bytes) : std::nullopt;
}

}  // namespace moxvale::gfx
