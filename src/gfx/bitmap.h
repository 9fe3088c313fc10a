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
//
// Its pixels are its own, or live in memory someone else made (PixelMemory),
// such as a picture a desktop presents without a copy. Either way a copy of
// a bitmap holds its own pixels, and == compares pixels, not where they
// live.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace moxvale::gfx {

// Memory a bitmap's pixels live in when the bitmap does not hold them itself:
// made by whoever needs them in a place of its own (a desktop's picture that
// the display server reads directly), and kept alive by every bitmap over it.
class PixelMemory {
 public:
  virtual ~PixelMemory() = default;
  // The first pixel; rows packed, at least as many as the bitmaps over this
  // memory cover. It stays at the same address for the memory's life.
  virtual std::uint32_t* data() = 0;
};

class Bitmap {
 public:
  Bitmap() = default;
  // A bitmap of the given size with every pixel 0 (transparent black).
  // Negative sizes count as 0; `scale` below 1 counts as 1.
  Bitmap(int width, int height, int scale = 1)
      : width_(width > 0 && height > 0 ? width : 0),
        height_(width > 0 && height > 0 ? height : 0),
        scale_(scale > 1 ? scale : 1),
        own_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)),
        data_(own_.data()) {}
  // A bitmap over `memory`, whose pixels it shows as they are; writing to
  // it writes there. Without memory it is empty.
  Bitmap(int width, int height, int scale, std::shared_ptr<PixelMemory> memory)
      : width_(memory != nullptr && width > 0 && height > 0 ? width : 0),
        height_(memory != nullptr && width > 0 && height > 0 ? height : 0),
        scale_(scale > 1 ? scale : 1),
        memory_(width_ > 0 ? std::move(memory) : nullptr),
        data_(memory_ != nullptr ? memory_->data() : nullptr) {}
  // A transparent bitmap of the logical size at `scale`.
  static Bitmap Logical(int logicalWidth, int logicalHeight, int scale) {
    const int s = scale > 1 ? scale : 1;
    return Bitmap(logicalWidth * s, logicalHeight * s, s);
  }

  // A copy holds its own pixels, wherever the original's live.
  Bitmap(const Bitmap& other)
      : width_(other.width_),
        height_(other.height_),
        scale_(other.scale_),
        own_(other.pixels().begin(), other.pixels().end()),
        data_(own_.data()) {}
  Bitmap& operator=(const Bitmap& other) {
    if (this != &other) {
      *this = Bitmap(other);
    }
    return *this;
  }
  Bitmap(Bitmap&& other) noexcept { *this = std::move(other); }
  Bitmap& operator=(Bitmap&& other) noexcept {
    if (this == &other) {
      return *this;
    }
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    scale_ = std::exchange(other.scale_, 1);
    own_ = std::move(other.own_);
    other.own_.clear();
    memory_ = std::move(other.memory_);
    data_ = memory_ != nullptr ? memory_->data() : own_.data();
    other.data_ = nullptr;
    return *this;
  }
  ~Bitmap() = default;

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
  bool empty() const { return width_ == 0; }
  // Bytes from one row to the next.
  int stride() const { return width_ * 4; }
  // The memory the pixels live in; null when the bitmap holds them itself.
  const std::shared_ptr<PixelMemory>& memory() const { return memory_; }

  std::span<std::uint32_t> pixels() { return {data_, size()}; }
  std::span<const std::uint32_t> pixels() const { return {data_, size()}; }
  std::uint32_t* row(int y) { return data_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_); }
  const std::uint32_t* row(int y) const {
    return data_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
  }
  std::uint32_t& at(int x, int y) { return row(y)[x]; }
  std::uint32_t at(int x, int y) const { return row(y)[x]; }

  // Same size, scale and pixels, wherever they live.
  friend bool operator==(const Bitmap& a, const Bitmap& b) {
    return a.width_ == b.width_ && a.height_ == b.height_ && a.scale_ == b.scale_ &&
           std::ranges::equal(a.pixels(), b.pixels());
  }

 private:
  std::size_t size() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); }

  int width_ = 0;
  int height_ = 0;
  int scale_ = 1;
  // The pixels, unless they live in `memory_`.
  std::vector<std::uint32_t> own_;
  std::shared_ptr<PixelMemory> memory_;
  std::uint32_t* data_ = nullptr;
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
