#pragma once

// The spectrum analyzer. For now it holds its place in the window: it
// records the image set the remake mode asks for and presents its box on
// every spectrum frame; the cells and their drawing come next, behind this
// interface.

#include <cstdint>
#include <optional>
#include <span>

#include "ui/window.h"

namespace moxvale::player_window {

class SpectrumAnalyzer {
 public:
  explicit SpectrumAnalyzer(ui::Window& window);

  // Colour for remake mode 1, black and white for 0; any other value
  // changes nothing. No redraw.
  void SelectImages(std::int32_t remakeMode);
  // One spectrum frame; read during the call only.
  void Draw(std::span<const float> frame);

  // Nothing before the first selection.
  std::optional<bool> colour() const { return colour_; }

 private:
  ui::Window& window_;
  std::optional<bool> colour_;
};

}  // namespace moxvale::player_window
