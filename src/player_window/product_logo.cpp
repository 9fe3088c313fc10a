/*
 * Draws the product logo as a hover control: Choose points current_ at the colour or
 * black-and-white image, RestoreBackground copies that image back through the mask on a redraw,
 * and DrawLayers blends the white glow over it at an alpha that grows with the hover level.
 */
#include "player_window/product_logo.h"

#include <utility>

#include "gfx/draw.h"

namespace moxvale::player_window {

using namespace player_layout;

namespace {

// With the eight button hover levels, this reaches 16 x 8 = 128 at full hover.
constexpr std::uint32_t kGlowPerLevel = 16;

}  // namespace

ProductLogo::ProductLogo(ui::Window& window, Images images, bool remakeMode, std::function<void()> onPress)
    : HoverControl(
          window,
          gfx::Region::Rectangle(kProductLogo.x, kProductLogo.y, kProductLogo.right(), kProductLogo.bottom()),
          kProductLogoImage, {timer::kProductLogoHover, kButtonHoverPeriod, kButtonHoverLevels}),
      images_(std::move(images)),
      current_(&images_.blackAndWhite),
      onPress_(std::move(onPress)) {
  Choose(remakeMode);
  HoverStep();
  // The logo rests without glow: the whole image, all four channels.
  if (current_->bitmap != nullptr) {
    // Runs after HoverStep, so the resting picture is the whole logo alone, with no glow over it.
    gfx::CopyImage(target(), kProductLogoImage.topLeft(), *current_->bitmap);
  }
}

void ProductLogo::Choose(bool remakeMode) {
  current_ = remakeMode ? &images_.colour : &images_.blackAndWhite;
}

void ProductLogo::SelectImage(bool remakeMode) {
  Choose(remakeMode);
  HoverStep();
}

void ProductLogo::RestoreBackground() {
  if (current_->bitmap != nullptr && images_.mask.bitmap != nullptr) {
    gfx::CopyMasked(target(), kProductLogoImage.topLeft(), *current_->bitmap, *images_.mask.bitmap);
  }
}

void ProductLogo::DrawLayers(std::uint32_t level) {
  if (images_.glow.bitmap != nullptr) {
    gfx::BlendImage(target(), kProductLogoImage.topLeft(), *images_.glow.bitmap,
                    gfx::ConstantAlpha(kGlowPerLevel * level));
  }
}

}  // namespace moxvale::player_window
