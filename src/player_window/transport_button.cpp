/*
 * Draws a transport button as a hover control with an elliptic hit shape. The constructor paints
 * its resting look at once, and each bloom level blends the bloom image at a strength that grows
 * with the level, then lays the icon over it.
 */
#include "player_window/transport_button.h"

#include <utility>

#include "gfx/draw.h"

namespace moxvale::player_window {

namespace {

// Bloom alpha grows 16 per hover level, so level 3 blends at 48.
constexpr std::uint32_t kBloomPerLevel = 16;

}  // namespace

void DrawBloomAndIcon(gfx::Bitmap& target, gfx::Point boxCorner, const gfx::BitmapInfo& bloom,
                      std::uint32_t level, const gfx::BitmapInfo& icon, gfx::Point iconAt) {
  if (bloom.bitmap != nullptr) {
    gfx::BlendImage(target, boxCorner, *bloom.bitmap, gfx::ConstantAlpha(kBloomPerLevel * level));
  }
  if (icon.bitmap != nullptr) {
    // The icon goes on top, opaque, at its own point, so the bloom never tints it.
    gfx::BlendImage(target, iconAt, *icon.bitmap, ui::kOpaque);
  }
}

gfx::Region ButtonEllipse(gfx::Rect box) {
  // The ellipse spans the box from its top-left to its bottom-right corner.
  return gfx::Region::Ellipse(box.x, box.y, box.right(), box.bottom());
}

TransportButton::TransportButton(ui::Window& window, gfx::Rect box, Look look, platform::TimerId timer,
                                 std::function<void()> onPress)
    : HoverControl(window, ButtonEllipse(box), player_layout::Inclusive(box),
                   {timer, player_layout::kBloomHoverPeriod, player_layout::kBloomHoverLevels}),
      look_(std::move(look)),
      onPress_(std::move(onPress)) {
  // Drawn at once, so the button shows its resting look without waiting for a hover.
  DrawResting();
}

void TransportButton::DrawLayers(std::uint32_t level) {
  DrawBloomAndIcon(target(), area().topLeft(), look_.bloom, level, look_.icon, look_.iconAt);
}

}  // namespace moxvale::player_window
