/*
 * Builds a window button on HoverControl: the hit rectangle becomes its region, and the image's
 * own box is the area it redraws. Each level draws the image at AlphaAt(level), so level 0 gives
 * 127.
 */
#include "ui/window_button.h"

#include <utility>

#include "gfx/draw.h"

namespace moxvale::ui {

WindowButton::WindowButton(Window& window, Rect hitBox, Point imageAt, gfx::BitmapInfo image,
                           platform::TimerId timer, std::function<void()> onPress)
    : HoverControl(window, gfx::Region::Rectangle(hitBox.x, hitBox.y, hitBox.right(), hitBox.bottom()),
                   {imageAt.x, imageAt.y, image.width, image.height}, {timer, kHoverPeriod, kMaxLevel}),
      image_(std::move(image)),
      onPress_(std::move(onPress)) {
  // Draws the resting look at construction.
  DrawResting();
}

void WindowButton::DrawLayers(std::uint32_t level) {
  // A null image draws nothing.
  if (image_.bitmap != nullptr) {
    gfx::BlendImage(target(), area().topLeft(), *image_.bitmap, AlphaAt(level));
  }
}

}  // namespace moxvale::ui
