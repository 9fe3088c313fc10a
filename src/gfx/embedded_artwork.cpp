#include "gfx/embedded_artwork.h"

#include "embedded_resources.h"

namespace moxvale::gfx {

void LoadEmbeddedBitmaps(BitmapStore& store) {
  for (const resources::Resource& resource : resources::AllResources()) {
    if (resource.kind == resources::ResourceKind::Bitmap) {
      store.StoreResource(resource.name, resource.bytes);
    }
  }
}

std::optional<CursorImage> LoadHandCursor() {
  auto bytes = resources::FindResource("HAND.CUR", resources::ResourceKind::Cursor);
  return bytes ? DecodeCursor(*bytes) : std::nullopt;
}

std::optional<Bitmap> LoadTrayIcon() {
  auto bytes = resources::FindResource("101", resources::ResourceKind::Icon);
  return bytes ? DecodeImage(*bytes) : std::nullopt;
}

}  // namespace moxvale::gfx
