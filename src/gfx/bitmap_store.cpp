#include "gfx/bitmap_store.h"

#include "gfx/draw.h"
#include "gfx/image_codec.h"

namespace moxvale::gfx {

const BitmapInfo& BitmapStore::Lookup(std::string_view name) {
  if (const auto deferred = deferred_.find(name); deferred != deferred_.end()) {
    const Deferred resource = deferred->second;
    deferred_.erase(deferred);
    StoreResource(name, resource.bytes, resource.scale);
  }
  auto it = entries_.find(name);
  if (it == entries_.end()) {
    it = entries_.emplace(std::string(name), BitmapInfo{}).first;
  }
  return it->second;
}

void BitmapStore::StoreResource(std::string_view name, std::span<const std::byte> bytes, int scale) {
  BitmapInfo entry;
  if (auto image = DecodeImage(bytes)) {
    image->SetScale(scale);
    entry.width = image->logicalWidth();
    entry.height = image->logicalHeight();
    entry.bitmap = std::make_shared<Bitmap>(std::move(*image));
  }
  // Assigned in place when the name is there: references to it stay valid.
  entries_.insert_or_assign(std::string(name), std::move(entry));
  deferred_.erase(std::string(name));
}

void BitmapStore::DeferResource(std::string_view name, std::span<const std::byte> bytes, int scale) {
  deferred_.insert_or_assign(std::string(name), Deferred{bytes, scale});
  entries_.erase(std::string(name));
}

void BitmapStore::Release(std::string_view name) {
  deferred_.erase(std::string(name));
  if (const auto it = entries_.find(name); it != entries_.end()) {
    it->second = BitmapInfo{};
  }
}

BitmapInfo CopyRectToBitmap(const Bitmap& source, Rect rect) {
  auto copy = std::make_shared<Bitmap>(Bitmap::Logical(rect.width, rect.height, source.scale()));
  CopyRect(*copy, {0, 0}, source, rect);
  const std::int32_t w = copy->logicalWidth();
  const std::int32_t h = copy->logicalHeight();
  return BitmapInfo{std::move(copy), w, h};
}

}  // namespace moxvale::gfx
