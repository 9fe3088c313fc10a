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

bool SharedSegment::Attach(Display* display, std::size_t bytes) {
  Reset();
  display_ = display;
  info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (info_.shmid < 0) {
    info_ = {};
    return false;
  }
  void* const mapped = shmat(info_.shmid, nullptr, 0);
  if (mapped != reinterpret_cast<void*>(-1)) {
    info_.shmaddr = static_cast<char*>(mapped);
    info_.readOnly = True;
    XSync(display_, False);
    trappedError = false;
    const auto previous = XSetErrorHandler(TrapError);
    XShmAttach(display_, &info_);
    XSync(display_, False);
    XSetErrorHandler(previous);
    onServer_ = !trappedError;
  }
  // Marked for removal now: it goes when the last process detaches.
  shmctl(info_.shmid, IPC_RMID, nullptr);
  if (!onServer_) {
    Reset();
    return false;
  }
  return true;
}

void SharedSegment::Reset() {
  if (onServer_) {
    XShmDetach(display_, &info_);
    XSync(display_, False);
    onServer_ = false;
  }
  if (info_.shmaddr != nullptr) {
    shmdt(info_.shmaddr);
  }
  info_ = {};
}

FrameBuffer::FrameBuffer(Display* display, Visual* visual, int width, int height, bool shared)
    : display_(display), width_(width), height_(height) {
  if (shared && AttachSharedMemory(visual)) {
    shared_ = true;
    return;
  }
  storage_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  image_.reset(XCreateImage(display_, visual, 32, ZPixmap, 0, reinterpret_cast<char*>(storage_.data()),
                            static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4));
}

bool FrameBuffer::AttachSharedMemory(Visual* visual) {
  image_.reset(XShmCreateImage(display_, visual, 32, ZPixmap, nullptr, segment_.info(),
                               static_cast<unsigned>(width_), static_cast<unsigned>(height_)));
  if (image_ == nullptr) {
    return false;
  }
  const auto bytes = static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height_);
  if (!segment_.Attach(display_, bytes)) {
    image_.reset();
    return false;
  }
  image_->data = segment_.address();
  return true;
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
    XShmPutImage(display_, drawable, gc, image_.get(), x, y, x, y, static_cast<unsigned>(width),
                 static_cast<unsigned>(height), False);
    putPending_ = true;
  } else {
    // XPutImage reads the pixels into the request now, wherever they live.
    XPutImage(display_, drawable, gc, image_.get(), x, y, x, y, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
  }
}

}  // namespace moxvale::platform::x11
