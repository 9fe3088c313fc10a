#include "player_window/spectrum_display.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gfx/draw.h"
#include "player_window/player_layout.h"

namespace moxvale::player_window {

using namespace player_layout;

namespace {

// The frequency of each column in Hz, and the factor from a frequency to
// its FFT bin, in single precision like the bins' spacing.
constexpr std::array<int, SpectrumGrid::kColumns> kColumnHz = {30,   60,   100,  220,  400,  600,
                                                               1000, 1500, 2500, 4000, 6000, 10000};
constexpr float kBinsPerHz = 0.023174603f;
constexpr float kLog2OfE = 1.442695f;

constexpr std::array<int, SpectrumGrid::kColumns> ColumnBins() {
  std::array<int, SpectrumGrid::kColumns> bins{};
  for (std::size_t c = 0; c < bins.size(); ++c) {
    bins[c] = static_cast<int>(kColumnHz[c] * static_cast<double>(kBinsPerHz));
  }
  return bins;
}

// Columns lie a cell's width plus one apart.
constexpr int kCellWidth = 6;
constexpr int kColumnStep = kCellWidth + 1;

// Where cell (column, row) lies: steps of the cell's size plus one, rows up
// from the box's bottom.
ui::Point CellAt(int column, int row) {
  return {kAnalyzer.x + kColumnStep * column, kAnalyzer.bottom() - 1 - 6 * row + 2};
}

}  // namespace

const std::array<int, SpectrumGrid::kColumns> SpectrumGrid::kColumnBins = ColumnBins();

// ---- the grid ----

std::uint32_t SpectrumGrid::LitRows(float value) {
  const double rows = std::floor(kRows * (std::log(static_cast<double>(value) + 1.0) * kLog2OfE) + 0.5);
  // A negative count, or NaN from a level that is not a number, wraps to a
  // huge one when converted unsigned: the whole column lights, as for a
  // level past the top.
  return rows >= 0.0 && rows < kRows ? static_cast<std::uint32_t>(rows) : kRows;
}

SpectrumGrid::Columns SpectrumGrid::Update(std::span<const float> frame) {
  Columns changed;
  for (int c = 0; c < kColumns; ++c) {
    const std::uint32_t lit = LitRows(frame[static_cast<std::size_t>(kColumnBins[c])]);
    for (std::uint32_t r = 1; r <= kRows; ++r) {
      std::uint8_t& cell = cells_[c][r - 1];
      const std::uint8_t before = cell;
      if (r <= lit) {
        cell = 255;
      } else {
        cell = cell < kCellDecay ? 0 : cell - kCellDecay;
      }
      if (cell != before) {
        changed.set(static_cast<std::size_t>(c));
      }
    }
  }
  return changed;
}

bool SpectrumGrid::lit() const {
  return std::ranges::any_of(cells_, [](const auto& column) {
    return std::ranges::any_of(column, [](std::uint8_t cell) { return cell != 0; });
  });
}

// ---- the display ----

SpectrumDisplay::SpectrumDisplay(ui::Window& window, gfx::BitmapStore& bitmaps, const SpectrumGrid& grid,
                                 std::optional<bool> selected, bool stale)
    : window_(window),
      grid_(grid),
      colourSet_{bitmaps.Lookup("M_ANALYZER_SUB.BMP"), bitmaps.Lookup("M_ANALYZER_LOW.BMP"),
                 bitmaps.Lookup("M_ANALYZER_MEDIUM.BMP"), bitmaps.Lookup("M_ANALYZER_HIGH.BMP")},
      blackAndWhiteSet_{bitmaps.Lookup("M_ANALYZER_SUB_BW.BMP"), bitmaps.Lookup("M_ANALYZER_LOW_BW.BMP"),
                        bitmaps.Lookup("M_ANALYZER_MEDIUM_BW.BMP"), bitmaps.Lookup("M_ANALYZER_HIGH_BW.BMP")},
      drawnHidden_(stale) {
  if (selected) {
    SelectImages(*selected);
  }
}

std::optional<bool> SpectrumDisplay::colour() const {
  if (selected_ == nullptr) {
    return std::nullopt;
  }
  return selected_ == &colourSet_;
}

void SpectrumDisplay::SelectImages(bool remakeMode) {
  selected_ = remakeMode ? &colourSet_ : &blackAndWhiteSet_;
}

template <typename Box>
void SpectrumDisplay::Paint(const ImageSet& set, Columns columns, Box box) {
  gfx::Bitmap& target = window_.backBuffer();
  // Each run of neighbouring columns is one box: the ground under it, then
  // its cells, row by row.
  for (int first = 0; first < SpectrumGrid::kColumns; ++first) {
    if (!columns.test(static_cast<std::size_t>(first))) {
      continue;
    }
    int last = first;
    while (last + 1 < SpectrumGrid::kColumns && columns.test(static_cast<std::size_t>(last + 1))) {
      ++last;
    }
    const ui::Rect run{kColumnStep * first, 0, kColumnStep * (last - first) + kCellWidth, kAnalyzer.height};
    if (set.ground.bitmap != nullptr) {
      gfx::CopyRect(target, {kAnalyzer.x + run.x, kAnalyzer.y}, *set.ground.bitmap, run);
    }
    for (int r = 1; r <= SpectrumGrid::kRows; ++r) {
      const gfx::BitmapInfo& image = r <= 4 ? set.low : r <= 7 ? set.medium : set.high;
      if (image.bitmap == nullptr) {
        continue;
      }
      for (int c = first; c <= last; ++c) {
        if (const std::uint8_t intensity = grid_.cell(c, r); intensity > 0) {
          gfx::BlendImage(target, CellAt(c, r), *image.bitmap, intensity);
        }
      }
    }
    box(ui::Rect{kAnalyzer.x + run.x, kAnalyzer.y, run.width, run.height});
    first = last;
  }
}

void SpectrumDisplay::DrawIfStale() {
  if (std::exchange(drawnHidden_, false) && selected_ != nullptr) {
    Paint(*selected_, Columns().set(), [this](ui::Rect box) { window_.AddDamage(box); });
    painted_ = selected_;
  }
}

void SpectrumDisplay::Draw(Columns changed) {
  if (selected_ == nullptr) {
    return;  // no images chosen yet: the grid waits for them
  }
  if (!window_.visible()) {
    // Drawn as it stands when the window is shown.
    drawnHidden_ = drawnHidden_ || changed.any() || painted_ != selected_;
    return;
  }
  if (painted_ != selected_) {
    changed.set();  // another image set: the whole grid
  }
  if (changed.any()) {
    // Only the columns that changed are drawn and presented.
    Paint(*selected_, changed, [this](ui::Rect box) { window_.Present(box); });
    painted_ = selected_;
  } else {
    // The same grid: only what others drew without a present goes out.
    window_.Present({});
  }
}

}  // namespace moxvale::player_window
