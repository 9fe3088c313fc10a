#pragma once

// The player's level meter: kColumns columns of kRows cells. Each column
// reads one FFT bin of the levels the engine hands over (kColumnBins) and
// lights its cells as high as that level reaches on a logarithmic scale;
// the bottom half, the three cells above it and the top cell each have an
// image of their own. A cell the level has left fades by kCellDecay per
// frame, so a peak lingers for a few frames. Remakes draw in colour,
// original modules in black and white.
//
// The cells (SpectrumGrid) move with every frame from the window's
// creation on, whether it shows or not and before the display that draws
// them is made (at the first show). The grid is drawn only once an image
// set is chosen and while the window is shown (the show draws it as it
// stands), and only the columns where a cell changed are drawn and
// presented, one box for each run of neighbouring columns. An unchanged
// grid still takes along whatever the other controls drew without
// presenting.

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>

#include "gfx/bitmap_store.h"
#include "ui/window.h"

namespace moxvale::player_window {

// The cells' brightness, moved on by each frame of levels; no pictures.
class SpectrumGrid {
 public:
  static constexpr int kColumns = 12;
  static constexpr int kRows = 8;
  static constexpr std::uint8_t kCellDecay = 48;
  // The FFT bin each column reads, left to right.
  static const std::array<int, kColumns> kColumnBins;

  // One bit a column, column 0 first.
  using Columns = std::bitset<kColumns>;

  // How many cells of a column a level lights: the level's log2(1 + level)
  // in eighths, rounded, capped at kRows.
  static std::uint32_t LitRows(float value);

  // Moves the cells on by one frame (read during the call only); answers
  // the columns where a cell changed.
  Columns Update(std::span<const float> frame);
  // A cell is lit or fading: further frames of silence would change it.
  bool lit() const;
  // Brightness of cell (column, row), row 1 at the bottom.
  std::uint8_t cell(int column, int row) const { return cells_[column][row - 1]; }

 private:
  std::array<std::array<std::uint8_t, kRows>, kColumns> cells_{};
};

class SpectrumDisplay {
 public:
  using Columns = SpectrumGrid::Columns;

  struct ImageSet {
    gfx::BitmapInfo ground;  // the unlit grid
    gfx::BitmapInfo low;     // a lit cell of the bottom half
    gfx::BitmapInfo medium;  // of the three cells above
    gfx::BitmapInfo high;    // of the top cell
  };

  // Draws `grid`, which the window keeps. `selected` is the image set chosen
  // before the display was made (none: not chosen yet), and `stale` tells
  // that a frame came since, which the show then draws.
  SpectrumDisplay(ui::Window& window, gfx::BitmapStore& bitmaps, const SpectrumGrid& grid,
                  std::optional<bool> selected, bool stale);

  // Remake mode picks the colour images, otherwise the black-and-white
  // ones. Nothing is drawn until the next frame of levels.
  void SelectImages(bool remakeMode);
  // The grid has just moved by a frame, changing `changed`: draws and
  // presents those columns (all of them for a new image set) while the
  // window is shown and an image set is chosen.
  void Draw(Columns changed);

  // The window is being shown: draws the grid as it stands when a frame
  // that would have redrawn it came while the window was hidden; presents
  // nothing by itself.
  void DrawIfStale();

  // Nothing before the first selection.
  std::optional<bool> colour() const;
  std::uint8_t cell(int column, int row) const { return grid_.cell(column, row); }

 private:
  // Draws `columns` of the grid; hands `box` the window box of each run of
  // neighbouring columns drawn.
  template <typename Box>
  void Paint(const ImageSet& set, Columns columns, Box box);

  ui::Window& window_;
  const SpectrumGrid& grid_;
  ImageSet colourSet_;
  ImageSet blackAndWhiteSet_;
  const ImageSet* selected_ = nullptr;
  const ImageSet* painted_ = nullptr;
  // A frame came while hidden that would have redrawn the grid.
  bool drawnHidden_ = false;
};

}  // namespace moxvale::player_window
