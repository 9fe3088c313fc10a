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

#include "platform/x11/server_resources.h"

namespace moxvale::platform::x11 {

// Measured on Xvfb (bench/platform, BM_PresentArea): a shared put with its
// round trip costs the client about 30 us at any size up to 160 x 160, a
// copied one 9 us plus about 0.7 ns a pixel; they meet near 160 x 160.
inline constexpr int kSharedPutPixels = 128 * 128;

// A System V shared-memory segment mapped here and attached on the server.
// Its owner detaches it on the server, waits until the server has let go and
// unmaps it here; the segment was marked for removal once attached, so it
// goes with the last mapping. It stays where it was made: an image made for
// it keeps the address of its info.
class SharedSegment {
 public:
  SharedSegment() = default;
  ~SharedSegment() { Reset(); }
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  XShmSegmentInfo* info() { return &info_; }
  char* address() const { return info_.shmaddr; }
  // Makes a segment of `bytes`, maps it read-only for the server and has
  // the server attach it; false, holding nothing, when a step fails (the
  // server may be remote).
  bool Attach(Display* display, std::size_t bytes);
  // Detaches and unmaps whatever is held.
  void Reset();

 private:
  Display* display_ = nullptr;
  XShmSegmentInfo info_{};
  bool onServer_ = false;
};

class FrameBuffer {
 public:
  // A 32-bit image of the visual; through shared memory when `shared` and
  // the server attaches the segment, else in plain memory.
  FrameBuffer(Display* display, Visual* visual, int width, int height, bool shared);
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
  // Declared before the image: the segment goes after the image made for it.
  SharedSegment segment_;
  std::vector<std::uint32_t> storage_;
  ImageHeaderPtr image_;
};

}  // namespace moxvale::platform::x11
