#include "player_window/spectrum_analyzer.h"

namespace moxvale::player_window {

SpectrumAnalyzer::SpectrumAnalyzer(ui::Window& window) : window_(window) {}

void SpectrumAnalyzer::SelectImages(std::int32_t remakeMode) {
  if (remakeMode == 1 || remakeMode == 0) {
    colour_ = remakeMode == 1;
  }
}

void SpectrumAnalyzer::Draw(std::span<const float>) {}

}  // namespace moxvale::player_window
