#include "player_window/spectrum_analyzer.h"

#include "player_window/player_layout.h"

namespace moxvale::player_window {

SpectrumAnalyzer::SpectrumAnalyzer(ui::Window& window) : window_(window) {}

void SpectrumAnalyzer::SelectImages(std::int32_t remakeMode) {
  if (remakeMode == 1 || remakeMode == 0) {
    colour_ = remakeMode == 1;
  }
}

void SpectrumAnalyzer::Draw(std::span<const float>) {
  // Every frame presents the window once the images are chosen; what other
  // controls drew without presenting reaches the screen with it.
  if (colour_) {
    window_.Present(player_layout::kAnalyzer.rect());
  }
}

}  // namespace moxvale::player_window
