#pragma once

// Owners of what Xlib hands out: resources that live on the X server, each
// freed on the display it was made on when its owner goes, the memory Xlib
// allocates for answers, and the image headers of the desktop's pictures.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

#include <memory>
#include <utility>

namespace moxvale::platform::x11 {

template <typename Handle, auto Free, Handle kNone>
class ServerResource {
 public:
  ServerResource() = default;
  // Takes `handle` (kNone for nothing), made on `display`.
  ServerResource(Display* display, Handle handle) : display_(display), handle_(handle) {}
  ServerResource(ServerResource&& other) noexcept
      : display_(other.display_), handle_(std::exchange(other.handle_, kNone)) {}
  ServerResource& operator=(ServerResource&& other) noexcept {
    if (this != &other) {
      reset();
      display_ = other.display_;
      handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
  }
  ~ServerResource() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != kNone; }
  void reset() {
    if (handle_ != kNone) {
      Free(display_, std::exchange(handle_, kNone));
    }
  }

 private:
  Display* display_ = nullptr;
  Handle handle_ = kNone;
};

// A graphics context.
using UniqueGc = ServerResource<GC, &XFreeGC, nullptr>;
// A cursor (Xlib's Cursor, an XID).
using UniqueCursor = ServerResource<::Cursor, &XFreeCursor, ::Cursor{None}>;
// A window (with its subwindows).
using UniqueWindow = ServerResource<::Window, &XDestroyWindow, ::Window{None}>;
// A pixmap; a window background or picture made from it keeps its own
// reference, so the owner may go as soon as those are made.
using UniquePixmap = ServerResource<Pixmap, &XFreePixmap, Pixmap{None}>;
// An XRender picture.
using UniquePicture = ServerResource<Picture, &XRenderFreePicture, Picture{None}>;

// Memory Xlib allocated for an answer: property data, lists of windows,
// visuals, names.
struct XFreeDeleter {
  void operator()(void* data) const { XFree(data); }
};
template <typename T>
using XPtr = std::unique_ptr<T, XFreeDeleter>;

// An image whose pixels belong to someone else (a vector, a shared-memory
// segment): only the header is freed.
struct ImageHeaderFree {
  void operator()(XImage* image) const {
    image->data = nullptr;
    XDestroyImage(image);
  }
};
using ImageHeaderPtr = std::unique_ptr<XImage, ImageHeaderFree>;

// A graphics context for drawing on `drawable` with the default values.
inline UniqueGc CreateGc(Display* display, Drawable drawable) {
  return UniqueGc(display, XCreateGC(display, drawable, 0, nullptr));
}

}  // namespace moxvale::platform::x11
