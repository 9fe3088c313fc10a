/*
 * Blends the button's image at the box's top-left corner with a constant alpha that grows with the
 * hover level; the base control steps the level and calls DrawLayers for each one.
 */
#include "player_window/window_button.h"

#include <utility>

#include "gfx/draw.h"

namespace moxvale::player_window {

// The hit region is the whole box, while the drawn area is only the image's size at the box's
// corner.
WindowButton::WindowButton(ui::Window& window, player_layout::Box box, gfx::BitmapInfo image,
                           platform::TimerId timer)
    : HoverControl(window, gfx::Region::Rectangle(box.left, box.top, box.right, box.bottom),
                   {box.left, box.top, image.width, image.height},
                   {timer, player_layout::kButtonHoverPeriod, player_layout::kButtonHoverLevels}),
      image_(std::move(image)) {
  DrawResting();
}

void WindowButton::DrawLayers(std::uint32_t level) {
  if (image_.bitmap != nullptr) {
    // Level 8 gives 127 + 16 x 8 = 255, fully opaque; a missing image draws nothing.
    gfx::BlendImage(target(), area().topLeft(), *image_.bitmap,
                    gfx::ConstantAlpha(kRestAlpha + kAlphaPerLevel * level));
  }
}

}  // namespace moxvale::player_window
