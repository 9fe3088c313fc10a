#pragma once

// The about, minimize and close buttons and the publisher logo: an image
// over the transparent ground below the player's body, half transparent at
// rest (constant alpha 127) and opaque at the top of its hover (127 + 16 x
// level, level 0 to 8). It answers in its hit rectangle, which need not be
// the image's size; the image lies at the rectangle's top-left corner.

#include "gfx/bitmap_store.h"
#include "player_window/player_layout.h"
#include "ui/hover_control.h"

namespace moxvale::player_window {

class WindowButton final : public ui::HoverControl {
 public:
  static constexpr std::uint32_t kRestAlpha = 127;
  static constexpr std::uint32_t kAlphaPerLevel = 16;

  // Saves the pixels under the image and draws the resting look; nothing is
  // presented.
  WindowButton(ui::Window& window, player_layout::Box box, gfx::BitmapInfo image, platform::TimerId timer);

 private:
  void DrawLayers(std::uint32_t level) override;

  gfx::BitmapInfo image_;
};

}  // namespace moxvale::player_window
