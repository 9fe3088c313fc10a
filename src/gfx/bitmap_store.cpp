/*
 * Maps names to decoded images, and also keeps deferred resources: encoded bytes and a scale,
 * decoded only when first needed. Lookup decodes a deferred name at its first use. DecodeAhead
 * copies the wanted deferred resources into a function that can decode them on another thread
 * without touching the store. Adopt places the results only for names that are still deferred, so
 * an image looked up, moved or released in the meantime is not overwritten. MoveInto and Release
 * remove a name's pixels but keep its entry.
 */
#include "gfx/bitmap_store.h"

#include <algorithm>

#include "gfx/draw.h"
#include "gfx/image_codec.h"

namespace moxvale::gfx {

const BitmapInfo& BitmapStore::Lookup(std::string_view name) {
  if (const auto deferred = deferred_.find(name); deferred != deferred_.end()) {
    // Copied because the erase on the next line invalidates the iterator.
    const Deferred resource = deferred->second;
    deferred_.erase(deferred);
    StoreResource(name, resource.bytes, resource.scale);
  }
  auto it = entries_.find(name);
  // A name that was never stored gets an empty entry, so the reference returned stays valid.
  if (it == entries_.end()) {
    it = entries_.emplace(std::string(name), BitmapInfo{}).first;
  }
  return it->second;
}

void BitmapStore::StoreResource(std::string_view name, std::span<const std::byte> bytes, int scale) {
  Place(name, DecodeImage(bytes), scale);
}

void BitmapStore::Place(std::string_view name, std::optional<Bitmap> image, int scale) {
  BitmapInfo entry;
  // A failed decode leaves an entry with width and height 0 and no bitmap.
  if (image) {
    // The scale is set before the logical size is read: a 200×100 image at scale 2 gives an entry
    // of 100×50.
    image->SetScale(scale);
    entry.width = image->logicalWidth();
    entry.height = image->logicalHeight();
    entry.bitmap = std::make_shared<Bitmap>(std::move(*image));
  }
  // Assigned in place when the name is there: references to it stay valid.
  entries_.insert_or_assign(std::string(name), std::move(entry));
  deferred_.erase(std::string(name));
}

int BitmapStore::ScaleOf(std::string_view name) const {
  // A deferred name answers with its scale without being decoded; unknown or failed names answer
  // 1.
  if (const auto deferred = deferred_.find(name); deferred != deferred_.end()) {
    return deferred->second.scale;
  }
  const auto it = entries_.find(name);
  return it != entries_.end() && it->second.bitmap != nullptr ? it->second.bitmap->scale() : 1;
}

bool BitmapStore::MoveInto(std::string_view name, Bitmap& target) {
  bool moved = false;
  if (const auto deferred = deferred_.find(name); deferred != deferred_.end()) {
    // A deferred image is decoded straight into the target, with no copy kept in the store.
    moved = DecodeImageInto(deferred->second.bytes, target);
  } else if (const auto it = entries_.find(name); it != entries_.end() && it->second.bitmap != nullptr) {
    const Bitmap& image = *it->second.bitmap;
    // The stored pixels are copied only when the device sizes match exactly.
    moved = image.width() == target.width() && image.height() == target.height();
    if (moved) {
      std::ranges::copy(image.pixels(), target.pixels().begin());
    }
  }
  // The name is released even when nothing was moved.
  Release(name);
  return moved;
}

void BitmapStore::DeferResource(std::string_view name, std::span<const std::byte> bytes, int scale) {
  deferred_.insert_or_assign(std::string(name), Deferred{bytes, scale});
  // Dropping any decoded entry makes the next Lookup decode these bytes again.
  entries_.erase(std::string(name));
}

std::function<std::vector<BitmapStore::Decoded>()> BitmapStore::DecodeAhead(
    const std::function<bool(std::string_view name)>& wanted) const {
  std::vector<std::pair<std::string, Deferred>> resources;
  for (const auto& [name, resource] : deferred_) {
    if (wanted(name)) {
      // Only spans are copied: the bytes must still be alive when the returned function runs.
      resources.emplace_back(name, resource);
    }
  }
  return [resources = std::move(resources)] {
    std::vector<Decoded> images;
    images.reserve(resources.size());
    for (const auto& [name, resource] : resources) {
      images.push_back({name, DecodeImage(resource.bytes), resource.scale});
    }
    return images;
  };
}

void BitmapStore::Adopt(std::vector<Decoded> images) {
  for (Decoded& decoded : images) {
    // The image is dropped if its name was looked up, moved or released while decoding ran.
    if (deferred_.contains(decoded.name)) {
      Place(decoded.name, std::move(decoded.image), decoded.scale);
    }
  }
}

void BitmapStore::Release(std::string_view name) {
  deferred_.erase(std::string(name));
  if (const auto it = entries_.find(name); it != entries_.end()) {
    // The entry is emptied rather than erased, so references that Lookup handed out stay valid.
    it->second = BitmapInfo{};
  }
}

BitmapInfo CopyRectToBitmap(const Bitmap& source, Rect rect) {
  // The rectangle is in logical pixels: a 10×4 rectangle at scale 2 makes a 20×8 bitmap whose info
  // reads 10×4.
  auto copy = std::make_shared<Bitmap>(Bitmap::Logical(rect.width, rect.height, source.scale()));
  CopyRect(*copy, {0, 0}, source, rect);
  const std::int32_t w = copy->logicalWidth();
  const std::int32_t h = copy->logicalHeight();
  return BitmapInfo{std::move(copy), w, h};
}

}  // namespace moxvale::gfx
