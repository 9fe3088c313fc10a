#pragma once

// The pixels a window shows: an XImage in shared memory (MIT-SHM) where the
// server offers it, else in our own memory, sent with XPutImage.
//
// A shared-memory put must finish before the pixels are written again, which
// costs a round trip to the server; below kSharedPutPixels copying the area
// into the request costs less, so small areas go with XPutImage either way.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace moxvale::platform::x11 {

// Measured on Xvfb (bench/platform, BM_PresentArea): a shared put with its
// round trip costs the client about 30 us at any size up to 160 x 160, a
// copied one 9 us plus about 0.7 ns a pixel; they meet near 160 x 160.
inline constexpr int kSharedPutPixels = 128 * 128;

class FrameBuffer {
 public:
  // A 32-bit image of the visual; through shared memory when `shared` and
  // the server attaches the segment, else in plain memory.
  FrameBuffer(Display* display, Visual* visual, int width, int height, bool shared);
  ~FrameBuffer();
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  bool shared() const { return shared_; }
  // The pixels to write; waits first until the server has read the last
  // shared-memory put.
  std::span<std::uint32_t> Pixels();
  // Sends the whole image to the drawable.
  void Put(Drawable drawable, GC gc);
  // Sends the part of the image at x, y of this size to the same place of
  // the drawable; through shared memory when it has kSharedPutPixels or
  // more.
  void Put(Drawable drawable, GC gc, int x, int y, int width, int height);

 private:
  bool AttachSharedMemory(Visual* visual);

  Display* display_;
  int width_;
  int height_;
  bool shared_ = false;
  bool putPending_ = false;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  std::vector<std::uint32_t> storage_;
};

}  // namespace moxvale::platform::x11
