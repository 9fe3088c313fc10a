#pragma once

// The forward and backward buttons: a round button whose bloom, behind its
// icon, brightens under the pointer (constant alpha 16 x level, level 0 to
// 7, 40 ms a step). It answers in the ellipse inscribed in its box.

#include <functional>

#include "gfx/bitmap_store.h"
#include "player_window/player_layout.h"
#include "ui/hover_control.h"

namespace moxvale::player_window {

// Draws a transport button's look over its restored background: the bloom
// at the box's corner for `level`, then the icon at full strength.
void DrawBloomAndIcon(gfx::Bitmap& target, gfx::Point boxCorner, const gfx::BitmapInfo& bloom,
                      std::uint32_t level, const gfx::BitmapInfo& icon, gfx::Point iconAt);

// The hit ellipse of a round button's box.
gfx::Region ButtonEllipse(gfx::Rect box);

class TransportButton final : public ui::HoverControl {
 public:
  struct Look {
    gfx::BitmapInfo bloom;
    gfx::BitmapInfo icon;
    gfx::Point iconAt;
  };

  // Saves the box's pixels and draws the icon alone; nothing is presented.
  // `onPress` runs on a press inside the ellipse.
  TransportButton(ui::Window& window, gfx::Rect box, Look look, platform::TimerId timer,
                  std::function<void()> onPress);

  void OnPress(ui::Point) override { onPress_(); }

 private:
  void DrawLayers(std::uint32_t level) override;

  Look look_;
  std::function<void()> onPress_;
};

}  // namespace moxvale::player_window
