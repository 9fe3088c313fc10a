#pragma once

// Owners of resources that live on the X server: each is freed, on the
// display it was made on, when its owner goes.

#include <X11/Xlib.h>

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

// A graphics context for drawing on `drawable` with the default values.
inline UniqueGc CreateGc(Display* display, Drawable drawable) {
  return UniqueGc(display, XCreateGC(display, drawable, 0, nullptr));
}

}  // namespace moxvale::platform::x11
