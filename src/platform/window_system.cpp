/*
 * Implements WindowSystem's non-virtual helpers on top of its virtual Bounds and Destroy, so every
 * desktop shares the same default message handling and coordinate conversion.
 */
#include "platform/window_system.h"

namespace moxvale::platform {

MessageResult WindowSystem::HandleByDefault(WindowHandle window, const Message& message) {
  switch (message.id) {
    case MessageId::Close:
      // Destroy sends MessageId::Destroy to the window's procedure before ending the window; the
      // Close handling then answers 0.
      Destroy(window);
      return 0;
    case MessageId::HitTest:
      return static_cast<MessageResult>(HitZone::Control);
    default:
      return 0;
  }
}

std::shared_ptr<gfx::Bitmap> WindowSystem::NewPicture(int width, int height, int scale) {
  return std::make_shared<gfx::Bitmap>(width, height, scale);
}

Point WindowSystem::ScreenToWindow(WindowHandle window, Point screen) const {
  const Rect bounds = Bounds(window);
  // Subtracts the window's top-left, e.g. bounds at (100, 50) and screen point (130, 70) give (30,
  // 20); WindowToScreen adds it back.
  return {screen.x - bounds.x, screen.y - bounds.y};
}

Point WindowSystem::WindowToScreen(WindowHandle window, Point client) const {
  const Rect bounds = Bounds(window);
  return {client.x + bounds.x, client.y + bounds.y};
}

}  // namespace moxvale::platform
