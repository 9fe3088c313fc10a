#pragma once

// The product logo: the product's name in colour while a remake plays and in
// black and white while an original module plays; it glows white under the
// pointer (constant alpha 16 x level, at most 128) and opens the product's
// web address when pressed. It keeps no saved background: every redraw
// copies the logo itself over its area through a mask whose 16 black pixels
// (where the logo is transparent anyway) keep what lies under them.

#include <functional>

#include "gfx/bitmap_store.h"
#include "player_window/player_layout.h"
#include "ui/hover_control.h"

namespace moxvale::player_window {

class ProductLogo final : public ui::HoverControl {
 public:
  struct Images {
    gfx::BitmapInfo colour;
    gfx::BitmapInfo blackAndWhite;
    gfx::BitmapInfo glow;
    gfx::BitmapInfo mask;
  };

  // Draws the logo for `remakeMode` at rest; nothing is presented.
  ProductLogo(ui::Window& window, Images images, bool remakeMode, std::function<void()> onPress);

  void OnPress(ui::Point) override { onPress_(); }

  // Takes the colour logo in remake mode, the black-and-white one
  // otherwise, then redraws through one hover step, which presents.
  void SelectImage(bool remakeMode);
  bool colour() const { return current_ == &images_.colour; }

 private:
  // Keeps the current logo for the mode.
  void Choose(bool remakeMode);
  void RestoreBackground() override;
  void DrawLayers(std::uint32_t level) override;

  Images images_;
  const gfx::BitmapInfo* current_;
  std::function<void()> onPress_;
};

}  // namespace moxvale::player_window
