#pragma once

// The images by resource name, and the helpers the controls share: the copy
// of the pixels under a control, and its hit region.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/geometry.h"
#include "gfx/region.h"

namespace moxvale::gfx {

// One image of the store, or a copy made for a control. A null `bitmap`
// with a size of 0 x 0 stands for a missing image, which draws nothing.
// Copies of a BitmapInfo share the bitmap.
struct BitmapInfo {
  std::shared_ptr<Bitmap> bitmap;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

class BitmapStore {
 public:
  // The entry for `name`, compared byte by byte (so case-sensitively). An
  // unknown name is added as an all-zero entry, which later lookups find.
  const BitmapInfo& Lookup(std::string_view name);
  // Decodes one image resource, painted at `scale`, into the store under
  // its name. An image that cannot be decoded leaves a null bitmap of 0 x 0
  // under the name.
  void StoreResource(std::string_view name, std::span<const std::byte> bytes, int scale = 1);
  // Keeps the encoded resource (its bytes must outlive the store, as the
  // executable's own do) and decodes it at the first Lookup: an image few
  // runs show costs no memory until it is shown.
  void DeferResource(std::string_view name, std::span<const std::byte> bytes, int scale = 1);
  // The scale the image under `name` is painted at, whether it is decoded
  // or kept encoded; 1 for a name the store lacks or an image that did not
  // decode.
  int ScaleOf(std::string_view name) const;
  // Puts the image under `name` into `target`, of its size, and lets the
  // store's go (Release): one kept encoded is decoded straight into the
  // target, never held here. False when there is none of that size.
  bool MoveInto(std::string_view name, Bitmap& target);
  // Lets go of the image once nothing will show it again: the entry stays,
  // null, and the pixels go with the last window that holds them.
  void Release(std::string_view name);

  // An image of a deferred resource, decoded away from the store.
  struct Decoded {
    std::string name;
    std::optional<Bitmap> image;  // none when it cannot be decoded
    int scale = 1;
  };
  // The decoding of the deferred resources `wanted` names, as work for
  // another thread: it reads their bytes only (which outlive the store),
  // never the store, which keeps them deferred meanwhile.
  std::function<std::vector<Decoded>()> DecodeAhead(
      const std::function<bool(std::string_view name)>& wanted) const;
  // Puts images decoded ahead in place of their deferred resources; one
  // looked up or released since keeps its entry.
  void Adopt(std::vector<Decoded> images);

  // Every entry in name order.
  const std::map<std::string, BitmapInfo, std::less<>>& entries() const { return entries_; }

 private:
  std::map<std::string, BitmapInfo, std::less<>> entries_;
  // Resources stored but not decoded yet.
  struct Deferred {
    std::span<const std::byte> bytes;
    int scale = 1;
  };
  std::map<std::string, Deferred, std::less<>> deferred_;

  // Stores a decoded image (none: an empty entry) under its name.
  void Place(std::string_view name, std::optional<Bitmap> image, int scale);
};

// A new bitmap of the (logical) rectangle's size and the source's scale
// holding the pixels of `source` under it. Pixels outside the source are
// transparent black; the result always has the requested size.
BitmapInfo CopyRectToBitmap(const Bitmap& source, Rect rect);

}  // namespace moxvale::gfx
