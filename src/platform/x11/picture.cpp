#include "platform/x11/picture.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <utility>

#include "platform/x11/connection.h"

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

Picture::Picture(std::shared_ptr<Connection> connection, int width, int height, bool shared)
    : connection_(std::move(connection)), display_(connection_->display()), width_(width), height_(height) {
  Visual* const visual = connection_->argbVisual();
  if (shared && AttachSharedMemory(visual)) {
    shared_ = true;
    return;
  }
  storage_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  image_.reset(XCreateImage(display_, visual, 32, ZPixmap, 0, reinterpret_cast<char*>(storage_.data()),
                            static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4));
}

bool Picture::AttachSharedMemory(Visual* visual) {
  image_.reset(XShmCreateImage(display_, visual, 32, ZPixmap, nullptr, segment_.info(),
                               static_cast<unsigned>(width_), static_cast<unsigned>(height_)));
  if (image_ == nullptr) {
    return false;
  }
  // A 32-bit image has no padding: the rows are packed as a bitmap's are.
  if (image_->bytes_per_line != width_ * 4 ||
      !segment_.Attach(
          display_, static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height_))) {
    image_.reset();
    return false;
  }
  image_->data = segment_.address();
  return true;
}

bool Picture::Put(Drawable drawable, GC gc, gfx::Rect area) {
  const auto width = static_cast<unsigned>(area.width);
  const auto height = static_cast<unsigned>(area.height);
  if (shared_ && area.width * area.height >= kSharedPutPixels) {
    XShmPutImage(display_, drawable, gc, image_.get(), area.x, area.y, area.x, area.y, width, height, False);
    return true;
  }
  // XPutImage reads the pixels into the request now, wherever they live.
  XPutImage(display_, drawable, gc, image_.get(), area.x, area.y, area.x, area.y, width, height);
  return false;
}

}  // namespace moxvale::platform::x11
