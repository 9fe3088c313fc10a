#pragma once

// The player's level meter, a grid of 12 x 8 cells. Each column follows one
// FFT bin of the levels the engine hands over (kColumnBins) and lights its
// cells up to the row that level reaches; rows 1-4 use the low image, 5-7
// the medium one, row 8 the high one. A cell no longer reached dims by 48
// on each frame: 255, 207, 159, 111, 63, 15, 0. Remakes get the colour
// images, original modules the black-and-white ones, from the next frame on.
//
// Each frame moves the cells on whether the window shows or not; once an
// image set is chosen it also redraws the grid. It presents only when the
// grid changed (a present while hidden waits for the show), and otherwise
// brings along what other controls drew without presenting.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "gfx/bitmap_store.h"
#include "ui/window.h"

namespace moxvale::player_window {

class SpectrumAnalyzer {
 public:
  static constexpr int kColumns = 12;
  static constexpr int kRows = 8;
  static constexpr std::uint8_t kCellDecay = 48;
  // The FFT bin each column reads, left to right.
  static const std::array<int, kColumns> kColumnBins;

  struct ImageSet {
    gfx::BitmapInfo ground;  // the grid of dark cells
    gfx::BitmapInfo low;     // a lit cell of rows 1 to 4
    gfx::BitmapInfo medium;  // rows 5 to 7
    gfx::BitmapInfo high;    // row 8
  };

  explicit SpectrumAnalyzer(ui::Window& window, gfx::BitmapStore& bitmaps);

  // Colour for remake mode 1, black and white for 0; any other value
  // changes nothing. No redraw: the next frame shows the set.
  void SelectImages(std::int32_t remakeMode);
  // One frame of levels; read during the call only.
  void Draw(std::span<const float> frame);

  // The rows a value lights: 8 x log2(v + 1), rounded, at most 8.
  static std::uint32_t LitRows(float value);

  // Nothing before the first selection.
  std::optional<bool> colour() const;
  // Intensity of cell (column, row), row 1 at the bottom.
  std::uint8_t cell(int column, int row) const { return cells_[column][row - 1]; }

 private:
  // Moves the cells on by one frame; true when one of them changed.
  bool Update(std::span<const float> frame);
  void Paint(const ImageSet& set);

  ui::Window& window_;
  ImageSet colourSet_;
  ImageSet blackAndWhiteSet_;
  const ImageSet* selected_ = nullptr;
  const ImageSet* painted_ = nullptr;
  std::array<std::array<std::uint8_t, kRows>, kColumns> cells_{};
};

}  // namespace moxvale::player_window
