#include "gfx/bitmap_store.h"

#include "gfx/draw.h"
#include "gfx/image_codec.h"

namespace moxvale::gfx {

const BitmapInfo& BitmapStore::Lookup(std::string_view name) {
  auto it = entries_.find(name);
  if (it == entries_.end()) {
    it = entries_.emplace(std::string(name), BitmapInfo{}).first;
  }
  return it->second;
}

bool StoreBitmapResource(BitmapStore& store, std::string_view name, std::span<const std::byte> bytes) {
  store.Lookup(name);
  BitmapInfo& entry = store.entries_.find(name)->second;
  if (auto image = DecodeImage(bytes)) {
    entry.width = image->width();
    entry.height = image->height();
    entry.bitmap = std::make_shared<Bitmap>(std::move(*image));
  } else {
    entry = BitmapInfo{};
  }
  return true;
}

BitmapInfo CopyRectToBitmap(const Bitmap& source, Rect rect) {
  auto copy = std::make_shared<Bitmap>(rect.width, rect.height);
  CopyRect(*copy, {0, 0}, source, rect);
  const std::int32_t w = copy->width();
  const std::int32_t h = copy->height();
  return BitmapInfo{std::move(copy), w, h};
}

}  // namespace moxvale::gfx
