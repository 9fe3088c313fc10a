#pragma once

// The one picture type of the program: a 32-bit image in premultiplied ARGB,
// one native-endian 32-bit word a pixel (alpha in the top byte), rows packed
// without padding. It is the layout cairo calls ARGB32 and the layout the X
// server takes for a 32-bit visual, so windows present it without conversion.
//
// A bitmap also carries its scale: the device pixels to one logical pixel
// along each axis (1, 2 or 3). The images of the artwork set in use and the
// windows' pictures have the display's scale; the drawing operations take
// logical points and rectangles and map them through it, so the code that
// places things never sees a device pixel. width(), height(), row() and
// at() are in device pixels.

#include <cstdint>
#include <span>
#include <vector>

namespace moxvale::gfx {

class Bitmap {
 public:
  Bitmap() = default;
  // A bitmap of the given size with every pixel 0 (transparent black).
  // Negative sizes count as 0.
  // Negative sizes count as 0; `scale` below 1 counts as 1.
  Bitmap(int width, int height, int scale = 1)
      : width_(width > 0 && height > 0 ? width : 0),
        height_(width > 0 && height > 0 ? height : 0),
        scale_(scale > 1 ? scale : 1),
        pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {}
  // A transparent bitmap of the logical size at `scale`.
  static Bitmap Logical(int logicalWidth, int logicalHeight, int scale) {
    const int s = scale > 1 ? scale : 1;
    return Bitmap(logicalWidth * s, logicalHeight * s, s);
  }

  // Device pixels.
  int width() const { return width_; }
  int height() const { return height_; }
  // Device pixels to the logical pixel.
  int scale() const { return scale_; }
  // Says how many device pixels make a logical one, keeping the pixels (an
  // image decoded from the set of that scale).
  void SetScale(int scale) { scale_ = scale > 1 ? scale : 1; }
  // Whole logical pixels.
  int logicalWidth() const { return width_ / scale_; }
  int logicalHeight() const { return height_ / scale_; }
  bool empty() const { return pixels_.empty(); }
  // Bytes from one row to the next.
  int stride() const { return width_ * 4; }

  std::span<std::uint32_t> pixels() { return pixels_; }
  std::span<const std::uint32_t> pixels() const { return pixels_; }
  std::uint32_t* row(int y) {
    return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
  }
  const std::uint32_t* row(int y) const {
    return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
  }
  std::uint32_t& at(int x, int y) { return row(y)[x]; }
  std::uint32_t at(int x, int y) const { return row(y)[x]; }

  friend bool operator==(const Bitmap&, const Bitmap&) = default;

 private:
  int width_ = 0;
  int height_ = 0;
  int scale_ = 1;
  std::vector<std::uint32_t> pixels_;
};

// Packing of one premultiplied pixel.
constexpr std::uint32_t Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}
constexpr std::uint32_t AlphaOf(std::uint32_t p) {
  return p >> 24;
}
constexpr std::uint32_t RedOf(std::uint32_t p) {
  return (p >> 16) & 0xFF;
}
constexpr std::uint32_t GreenOf(std::uint32_t p) {
  return (p >> 8) & 0xFF;
}
constexpr std::uint32_t BlueOf(std::uint32_t p) {
  return p & 0xFF;
}

}  // namespace moxvale::gfx
