#include "platform/x11/frame_buffer.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>

namespace moxvale::platform::x11 {

namespace {

// Catches the error of one request (XShmAttach fails on a remote server)
// while it is installed; the previous handler comes back afterwards.
std::atomic<bool> trappedError{false};
int TrapError(Display*, XErrorEvent*) {
  trappedError = true;
  return 0;
}

}  // namespace

FrameBuffer::FrameBuffer(Display* display, Visual* visual, int width, int height, bool shared)
    : display_(display), width_(width), height_(height) {
  if (shared && AttachSharedMemory(visual)) {
    shared_ = true;
    return;
  }
  storage_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  image_ = XCreateImage(display_, visual, 32, ZPixmap, 0, reinterpret_cast<char*>(storage_.data()),
                        static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
}

bool FrameBuffer::AttachSharedMemory(Visual* visual) {
  image_ = XShmCreateImage(display_, visual, 32, ZPixmap, nullptr, &segment_, static_cast<unsigned>(width_),
                           static_cast<unsigned>(height_));
  if (image_ == nullptr) {
    return false;
  }
  const auto bytes = static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height_);
  segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment_.shmid >= 0) {
    segment_.shmaddr = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
  }
  bool attached = false;
  if (segment_.shmid >= 0 && segment_.shmaddr != reinterpret_cast<char*>(-1)) {
    image_->data = segment_.shmaddr;
    segment_.readOnly = True;
    XSync(display_, False);
    trappedError = false;
    const auto previous = XSetErrorHandler(TrapError);
    XShmAttach(display_, &segment_);
    XSync(display_, False);
    XSetErrorHandler(previous);
    attached = !trappedError;
  }
  if (segment_.shmid >= 0) {
    // Marked for removal now: it goes when the last process detaches.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
  }
  if (!attached) {
    if (segment_.shmaddr != nullptr && segment_.shmaddr != reinterpret_cast<char*>(-1)) {
      shmdt(segment_.shmaddr);
    }
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
    segment_ = {};
  }
  return attached;
}

FrameBuffer::~FrameBuffer() {
  if (shared_) {
    XShmDetach(display_, &segment_);
    XSync(display_, False);
    shmdt(segment_.shmaddr);
  }
  if (image_ != nullptr) {
    image_->data = nullptr;  // the pixels are not Xlib's to free
    XDestroyImage(image_);
  }
}

std::span<std::uint32_t> FrameBuffer::Pixels() {
  if (putPending_) {
    // The server reads shared memory after the request arrives; one round
    // trip makes sure it has finished before we overwrite the pixels.
    XSync(display_, False);
    putPending_ = false;
  }
  auto* data = reinterpret_cast<std::uint32_t*>(image_->data);
  return {data, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)};
}

void FrameBuffer::Put(Drawable drawable, GC gc) {
  Put(drawable, gc, 0, 0, width_, height_);
}

void FrameBuffer::Put(Drawable drawable, GC gc, int x, int y, int width, int height) {
  if (shared_ && width * height >= kSharedPutPixels) {
    XShmPutImage(display_, drawable, gc, image_, x, y, x, y, static_cast<unsigned>(width),
                 static_cast<unsigned>(height), False);
    putPending_ = true;
  } else {
    // XPutImage reads the pixels into the request now, wherever they live.
    XPutImage(display_, drawable, gc, image_, x, y, x, y, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
  }
}

}  // namespace moxvale::platform::x11
