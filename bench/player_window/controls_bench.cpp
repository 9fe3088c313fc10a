// The player window's busiest controls, as the program runs them and as the
// same work done directly in pixman on images made once:
//   analyzer frame — twelve logarithms and the cells' update, the 83 x 47
//                    ground copied and every lit cell blended (the frames
//                    alternate between two spectra, so the grid changes
//                    every time);
//   label pulse    — the three labels' backgrounds copied, their colours
//                    blended at the pulse's strength and the cut-out texts
//                    blended over them.
// The window is hidden, so no present is made: only the drawing counts.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "gfx/bitmap_store.h"
#include "gfx/draw.h"
#include "gfx/embedded_artwork.h"
#include "gfx/label_font.h"
#include "platform/virtual/virtual_desktop.h"
#include "playback/audio_library.h"
#include "player_window/player_layout.h"
#include "player_window/spectrum_display.h"
#include "player_window/track_labels.h"

namespace {

using namespace moxvale;
using namespace moxvale::player_window;
using Spectrum = std::array<float, playback::kFftBins>;

// A window on the in-memory desktop, never shown, drawing into a copy of
// the player's skin.
class HiddenWindow final : public ui::Window {
 public:
  // The desktop is passed to Window twice, once in each of its first two places; the skin bitmap
  // is the third argument.
  HiddenWindow(platform::VirtualDesktop& desktop, const gfx::Bitmap& skin) : Window(desktop, desktop, skin) {}
  void OpenHidden() {
    // The placement callback ignores the rectangle and both integers it gets and always answers
    // the origin, so every run opens the window at the same spot.
    Open("bench", [](ui::Rect, int, int) { return ui::Point{0, 0}; });
  }
};

// Members are destroyed in reverse order, so the rig's hold on the window ends before the images
// and the desktop it was built from go away. The constructor must load the embedded bitmaps before
// the lookup can find the skin.
struct Rig {
  Rig() {
    gfx::LoadEmbeddedBitmaps(images);
    // The lookup's bitmap is dereferenced without a check, so the skin's name must be among the
    // embedded bitmaps.
    window = std::make_shared<HiddenWindow>(desktop, *images.Lookup("M_PLAYER.BMP").bitmap);
    window->OpenHidden();
  }
  platform::VirtualDesktop desktop;
  gfx::BitmapStore images;
  std::shared_ptr<HiddenWindow> window;
};

// Two lively spectra: a falling staircase and its mirror.
std::array<Spectrum, 2> Spectra() {
  // Every bin is zero except the one each column reads. In frame 0, column 0 gets 1.0 and the last
  // column gets 1/kColumns; frame 1 is the reverse.
  std::array<Spectrum, 2> frames{};
  for (int c = 0; c < SpectrumGrid::kColumns; ++c) {
    const auto bin = static_cast<std::size_t>(SpectrumGrid::kColumnBins[static_cast<std::size_t>(c)]);
    frames[0][bin] = 1.0f / static_cast<float>(c + 1);
    frames[1][bin] = 1.0f / static_cast<float>(SpectrumGrid::kColumns - c);
  }
  return frames;
}

void AnalyzerFrameOurs(benchmark::State& state) {
  Rig rig;
  SpectrumGrid grid;
  SpectrumDisplay analyzer(*rig.window, rig.images, grid, true, false);
  const auto spectra = Spectra();
  std::size_t n = 0;
  for (auto _ : state) {
    // Taking `n++ & 1` gives 0, 1, 0, 1…, so each iteration feeds the other spectrum and the grid
    // never settles.
    analyzer.Draw(grid.Update(spectra[n++ & 1]));
    // Observing the back buffer's pixel pointer keeps the compiler from treating the drawing as
    // dead work.
    benchmark::DoNotOptimize(rig.window->backBuffer().pixels().data());
  }
}

// The pixman image draws straight on the bitmap's own pixels, so the bitmap must outlive it. The
// destructor drops the one reference the constructor took.
struct PixmanImage {
  pixman_image_t* image;
  explicit PixmanImage(gfx::Bitmap& b)
      : image(pixman_image_create_bits(PIXMAN_a8r8g8b8, b.width(), b.height(), b.pixels().data(),
                                       b.stride())) {}
  ~PixmanImage() { pixman_image_unref(image); }
};

// One solid mask per 8-bit alpha. Multiplying by 257 stretches 0…255 onto pixman's 16-bit range:
// 255 × 257 = 65535.
struct Solids {
  std::array<pixman_image_t*, 256> masks{};
  Solids() {
    for (std::size_t a = 0; a < masks.size(); ++a) {
      pixman_color_t c{0, 0, 0, static_cast<std::uint16_t>(a * 257)};
      masks[a] = pixman_image_create_solid_fill(&c);
    }
  }
  ~Solids() {
    for (pixman_image_t* mask : masks) {
      pixman_image_unref(mask);
    }
  }
  // Full strength gives no mask at all, so an opaque blend skips the mask multiply. Alpha 0 still
  // maps to a real, fully transparent mask.
  pixman_image_t* operator[](std::uint8_t alpha) const { return alpha == 255 ? nullptr : masks[alpha]; }
};

void AnalyzerFramePixman(benchmark::State& state) {
  Rig rig;
  gfx::Bitmap ground = *rig.images.Lookup("M_ANALYZER_SUB.BMP").bitmap;
  std::array<gfx::Bitmap, 3> cellImages = {*rig.images.Lookup("M_ANALYZER_LOW.BMP").bitmap,
                                           *rig.images.Lookup("M_ANALYZER_MEDIUM.BMP").bitmap,
                                           *rig.images.Lookup("M_ANALYZER_HIGH.BMP").bitmap};
  PixmanImage frame(rig.window->backBuffer()), groundImage(ground);
  PixmanImage low(cellImages[0]), medium(cellImages[1]), high(cellImages[2]);
  const Solids alphas;
  // Brightness of each cell, in 12 columns by 8 rows. It carries over between iterations so that
  // dark cells can fade.
  std::array<std::array<std::uint8_t, 8>, 12> cells{};
  const auto spectra = Spectra();
  std::size_t n = 0;
  for (auto _ : state) {
    const Spectrum& spectrum = spectra[n++ & 1];
    for (std::size_t c = 0; c < 12; ++c) {
      const float v = spectrum[static_cast<std::size_t>(SpectrumGrid::kColumnBins[c])];
      // Multiplying the natural log by 1.442695 turns it into a base-2 log, so lit = round(8 ×
      // log2(v + 1)). For v = 1 this gives floor(8.5) = 8 rows lit; for v = 1/12 it gives
      // floor(0.92 + 0.5) = 1.
      const double lit = std::floor(8 * (std::log(double(v) + 1.0) * 1.442695f) + 0.5);
      for (std::size_t r = 1; r <= 8; ++r) {
        std::uint8_t& cell = cells[c][r - 1];
        // A row at or under `lit` goes to full brightness; any other row loses 48 per frame and
        // clamps at 0. A dropped cell therefore steps 255, 207, 159, 111, 63, 15, 0.
        cell = static_cast<double>(r) <= lit ? 255 : cell < 48 ? 0 : static_cast<std::uint8_t>(cell - 48);
      }
    }
    // The ground's 83 x 47 pixels are copied, not blended, to (116, 106), which erases the
    // previous frame's cells.
    pixman_image_composite32(PIXMAN_OP_SRC, groundImage.image, nullptr, frame.image, 0, 0, 0, 0, 116, 106, 83,
                             47);
    for (int r = 1; r <= 8; ++r) {
      // Rows 1–4 use the low image, rows 5–7 the medium one and row 8 the high one.
      pixman_image_t* cell = r <= 4 ? low.image : r <= 7 ? medium.image : high.image;
      for (int c = 0; c < 12; ++c) {
        if (const std::uint8_t a = cells[static_cast<std::size_t>(c)][static_cast<std::size_t>(r - 1)];
            a > 0) {
          // Cells are 6 x 5 on a 7 x 6 pitch. Row 1 sits at y = 148 and ends at 153, the ground's
          // bottom; column 11 sits at x = 193 and ends at 199, the ground's right edge.
          pixman_image_composite32(PIXMAN_OP_OVER, cell, alphas[a], frame.image, 0, 0, 0, 0, 116 + 7 * c,
                                   154 - 6 * r, 6, 5);
        }
      }
    }
    benchmark::DoNotOptimize(rig.window->backBuffer().pixels().data());
  }
}

// Function-local statics create the playlist and append the entry on the first call only; every
// later call returns that same entry.
const playback::PlaylistEntry& Entry() {
  static playback::Playlist ring;
  static const playback::PlaylistEntry& entry = ring.Append(
      {.path = "t.mp3", .title = "Velvet Orbit", .author = "Lisandra Kroll", .remakeAuthor = "Hannu Pelt"});
  return entry;
}

void LabelPulseOurs(benchmark::State& state) {
  Rig rig;
  const auto font = gfx::LabelFont::Open();
  LabelPulse pulse(*rig.window);
  TrackLabels labels(*rig.window, rig.images, font.get(), pulse);
  // The labels are built on the pulse before it starts, so each Step draws them.
  pulse.Start(&Entry());
  for (auto _ : state) {
    pulse.Step();
    benchmark::DoNotOptimize(rig.window->backBuffer().pixels().data());
  }
}

void LabelPulsePixman(benchmark::State& state) {
  Rig rig;
  const auto font = gfx::LabelFont::Open();
  struct Slot {
    gfx::Rect box;
    gfx::Bitmap background, image, canvas;
  };
  std::vector<Slot> slots;
  for (const auto& [box, name, text] :
       {std::tuple{player_layout::kTitleLabel, "M_TITLE.BMP", "Velvet Orbit"},
        std::tuple{player_layout::kAuthorLabel, "M_AUTHOR.BMP", "Lisandra Kroll"},
        std::tuple{player_layout::kRemakeLabel, "M_REMAKEBY.BMP", "Hannu Pelt"}}) {
    // The background is what the back buffer holds under the box before any pulse drawing, and the
    // canvas starts as a copy of it.
    Slot slot{box,
              *gfx::CopyRectToBitmap(rig.window->backBuffer(), box).bitmap,
              *rig.images.Lookup(name).bitmap,
              {}};
    slot.canvas = slot.background;
    font->CutOutText(slot.canvas, text);
    slots.push_back(std::move(slot));
  }
  PixmanImage frame(rig.window->backBuffer());
  // Views are held by pointer so growing this vector never copies a PixmanImage, whose destructor
  // unrefs. `slots` gets no more pushes after this point, because the views point into its
  // bitmaps' pixels.
  std::vector<std::array<std::unique_ptr<PixmanImage>, 3>> views;
  for (Slot& s : slots) {
    views.push_back({std::make_unique<PixmanImage>(s.background), std::make_unique<PixmanImage>(s.image),
                     std::make_unique<PixmanImage>(s.canvas)});
  }
  const Solids alphas;
  std::uint32_t step = 0;
  for (auto _ : state) {
    // The step counter is unsigned, so it wraps instead of overflowing on very long runs.
    const std::uint8_t strength = LabelPulse::Strength(step++);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const gfx::Rect& b = slots[i].box;
      // Three passes over all labels: restore each background, blend each colour image at the
      // pulse's strength, then blend each cut-out canvas over the result.
      pixman_image_composite32(PIXMAN_OP_SRC, views[i][0]->image, nullptr, frame.image, 0, 0, 0, 0, b.x, b.y,
                               b.width, b.height);
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const gfx::Rect& b = slots[i].box;
      pixman_image_composite32(PIXMAN_OP_OVER, views[i][1]->image, alphas[strength], frame.image, 0, 0, 0, 0,
                               b.x, b.y, b.width, b.height);
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const gfx::Rect& b = slots[i].box;
      pixman_image_composite32(PIXMAN_OP_OVER, views[i][2]->image, nullptr, frame.image, 0, 0, 0, 0, b.x, b.y,
                               b.width, b.height);
    }
    benchmark::DoNotOptimize(rig.window->backBuffer().pixels().data());
  }
}

BENCHMARK(AnalyzerFrameOurs);
BENCHMARK(AnalyzerFramePixman);
BENCHMARK(LabelPulseOurs);
BENCHMARK(LabelPulsePixman);

}  // namespace
