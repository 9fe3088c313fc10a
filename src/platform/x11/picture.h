#pragma once

// A window's picture in the desktop's memory: the pixels the windows draw
// into are the ones the server reads. Through MIT-SHM they live in a System V
// segment the server has attached, so a put sends no pixels; where the server
// cannot attach one (a remote server) they live in plain memory and go with
// XPutImage.
//
// The server reads a shared-memory put after the request arrives, so the
// pixels must not change until it has finished: the caller waits (XSync)
// after a shared put, before anyone draws again. Below kSharedPutPixels
// copying the area into the request costs less than that round trip, so
// small areas go with XPutImage either way.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/geometry.h"
#include "platform/x11/server_resources.h"

namespace moxvale::platform::x11 {

class Connection;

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

class Picture final : public gfx::PixelMemory {
 public:
  // A transparent 32-bit image of the ARGB visual, `width` x `height`
  // (both above 0); in shared memory when `shared` and the server attaches
  // the segment, else in plain memory. It holds the connection, which stays
  // open as long as a picture needs it.
  Picture(std::shared_ptr<Connection> connection, int width, int height, bool shared);
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  std::uint32_t* data() override { return reinterpret_cast<std::uint32_t*>(image_->data); }
  Display* display() const { return display_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool shared() const { return shared_; }

  // Sends the area of the image to the same place of the drawable; through
  // shared memory when it has kSharedPutPixels or more. True when it went
  // through shared memory: the server reads the pixels later.
  bool Put(Drawable drawable, GC gc, gfx::Rect area);

 private:
  bool AttachSharedMemory(Visual* visual);

  std::shared_ptr<Connection> connection_;
  Display* display_;
  int width_;
  int height_;
  bool shared_ = false;
  // Declared before the image: the segment goes after the image made for it.
  SharedSegment segment_;
  std::vector<std::uint32_t> storage_;
  ImageHeaderPtr image_;
};

}  // namespace moxvale::platform::x11
