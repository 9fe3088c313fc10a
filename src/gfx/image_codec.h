#pragma once

// The storage format of the painted images: PNG files whose samples are the
// premultiplied channels as they are (a colour may exceed its alpha, as the
// additive blooms do), so decoding gives back every bit the painter wrote.
// The hand cursor is such a PNG behind a small header with its hot spot.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "gfx/bitmap.h"

namespace moxvale::gfx {

std::optional<Bitmap> DecodeImage(std::span<const std::byte> png);
// Decodes straight into `target` when the image has its size (device
// pixels); false when it has another size or cannot be decoded (the target
// may then hold part of it).
bool DecodeImageInto(std::span<const std::byte> png, Bitmap& target);
std::vector<std::byte> EncodeImage(const Bitmap& bitmap);

// A cursor picture and the pixel that is the pointer's position.
struct CursorImage {
  Bitmap image;
  int hotX = 0;
  int hotY = 0;
};

// Layout: the 8 bytes "MXCURSOR", hot x and hot y as 16-bit little-endian
// values, then the image as above.
std::optional<CursorImage> DecodeCursor(std::span<const std::byte> bytes);
std::vector<std::byte> EncodeCursor(const CursorImage& cursor);

}  // namespace moxvale::gfx
