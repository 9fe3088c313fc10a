#pragma once

// The plainest lit control: one image drawn at half strength at rest,
// brightening by 16 a tick over eight 50 ms ticks under the pointer
// (constant alpha 127 + 16 x level, so 255 at level 8). The player's about,
// minimize and close buttons, its publisher logo and the credits window's
// close glyph are window buttons, each with its own hit rectangle, image
// position and timer; the hit rectangle need not match the image.

#include <cstdint>

#include <functional>

#include "gfx/bitmap_store.h"
#include "ui/hover_control.h"

namespace moxvale::ui {

class WindowButton final : public HoverControl {
 public:
  static constexpr platform::Milliseconds kHoverPeriod{50};
  static constexpr std::uint32_t kMaxLevel = 8;

  // The constant alpha of the image at a hover level.
  static constexpr std::uint8_t AlphaAt(std::uint32_t level) {
    return static_cast<std::uint8_t>((127 + 16 * level) & 0xFF);
  }

  // Saves the back buffer under the image at `imageAt` and draws the
  // resting look there; nothing is presented.
  // `onPress` runs on a press inside the hit rectangle.
  WindowButton(Window& window, Rect hitBox, Point imageAt, gfx::BitmapInfo image, platform::TimerId timer,
               std::function<void()> onPress);

  void OnPress(Point) override { onPress_(); }

 protected:
  void DrawLayers(std::uint32_t level) override;

 private:
  gfx::BitmapInfo image_;
  std::function<void()> onPress_;
};

}  // namespace moxvale::ui
