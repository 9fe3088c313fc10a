// The drawing cost of the windows' busiest moments, with our operations and
// with the same work done directly in pixman on images made once:
//   hover tick   — a window button: 9 x 9 background copy, one blend;
//   analyzer     — one frame: 83 x 47 copy and 96 blends of 6 x 5 cells;
//   splash       — one frame: 481 x 300 copy and seven blends.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "gfx/draw.h"

namespace {

using moxvale::gfx::Argb;
using moxvale::gfx::Bitmap;

// Makes premultiplied pixels: each colour is below alpha + 1, so a zero alpha gives an all-zero
// pixel; fixed seeds give both sides identical images.
Bitmap Random(int w, int h, unsigned seed) {
  Bitmap b(w, h);
  std::mt19937 rng(seed);
  for (auto& p : b.pixels()) {
    std::uint32_t a = rng() % 256;
    p = Argb(a, rng() % (a + 1), rng() % (a + 1), rng() % (a + 1));
  }
  return b;
}

// Wraps the Bitmap's own pixel memory, so composites write straight into the Bitmap, which must
// outlive the wrapper.
struct PixmanImage {
  pixman_image_t* image;
  explicit PixmanImage(Bitmap& b)
      : image(pixman_image_create_bits(PIXMAN_a8r8g8b8, b.width(), b.height(), b.pixels().data(),
                                       b.stride())) {}
  ~PixmanImage() { pixman_image_unref(image); }
};

struct Solid {
  pixman_image_t* image;
  explicit Solid(std::uint8_t alpha) {
    // 8-bit alpha scaled to pixman's 16 bits: 255 * 257 = 65,535 and 191 * 257 = 49,087.
    pixman_color_t c{0, 0, 0, static_cast<std::uint16_t>(alpha * 257)};
    // Used as the mask of an OVER composite, which applies the constant alpha the way BlendImage's
    // alpha argument does.
    image = pixman_image_create_solid_fill(&c);
  }
  ~Solid() { pixman_image_unref(image); }
};

// One blend as a layer of a frame: position, size and constant alpha.
struct Layer {
  Bitmap image;
  int x, y;
  std::uint8_t alpha;
};

void HoverTickOurs(benchmark::State& state) {
  Bitmap frame = Random(321, 313, 1);
  Bitmap background = Random(9, 9, 2);
  Bitmap glyph = Random(9, 9, 3);
  for (auto _ : state) {
    moxvale::gfx::CopyImage(frame, {218, 274}, background);
    moxvale::gfx::BlendImage(frame, {218, 274}, glyph, 191);
    benchmark::DoNotOptimize(frame.pixels().data());
  }
}

void HoverTickPixman(benchmark::State& state) {
  Bitmap frame = Random(321, 313, 1);
  Bitmap background = Random(9, 9, 2);
  Bitmap glyph = Random(9, 9, 3);
  PixmanImage f(frame), b(background), g(glyph);
  Solid alpha(191);
  for (auto _ : state) {
    // SRC stands for CopyImage and OVER with the solid mask for BlendImage at 191, at the same 9 x
    // 9 spot.
    pixman_image_composite32(PIXMAN_OP_SRC, b.image, nullptr, f.image, 0, 0, 0, 0, 218, 274, 9, 9);
    pixman_image_composite32(PIXMAN_OP_OVER, g.image, alpha.image, f.image, 0, 0, 0, 0, 218, 274, 9, 9);
    benchmark::DoNotOptimize(frame.pixels().data());
  }
}

// Cells lit in a staircase with faded ones above, as a lively spectrum.
std::uint8_t CellAlpha(int c, int r) {
  // Integer division steps the staircase down: column 0 lights all 8 rows, column 3 lights 6,
  // column 11 lights 1, with one row at 159 above and the rest at 63.
  const int lit = 8 - (c * 2) / 3;
  return r <= lit ? 255 : r == lit + 1 ? 159 : 63;
}

void AnalyzerOurs(benchmark::State& state) {
  Bitmap frame = Random(321, 313, 1);
  Bitmap ground = Random(83, 47, 4);
  Bitmap cell = Random(6, 5, 5);
  for (auto _ : state) {
    moxvale::gfx::CopyImage(frame, {116, 106}, ground);
    for (int r = 1; r <= 8; ++r) {
      for (int c = 0; c < 12; ++c) {
        // Cells sit 7 pixels apart across and 6 up: x spans 116 to 199 and y 106 to 153, exactly
        // the 83 x 47 ground.
        moxvale::gfx::BlendImage(frame, {116 + 7 * c, 154 - 6 * r}, cell, CellAlpha(c, r));
      }
    }
    benchmark::DoNotOptimize(frame.pixels().data());
  }
}

void AnalyzerPixman(benchmark::State& state) {
  Bitmap frame = Random(321, 313, 1);
  Bitmap ground = Random(83, 47, 4);
  Bitmap cell = Random(6, 5, 5);
  PixmanImage f(frame), g(ground), k(cell);
  std::vector<Solid> alphas;
  // All 256 solid masks are built before timing, so the loop only looks one up; reserving keeps
  // emplace_back from relocating elements, each of which owns a pixman reference.
  alphas.reserve(256);
  for (int a = 0; a < 256; ++a) {
    alphas.emplace_back(static_cast<std::uint8_t>(a));
  }
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, g.image, nullptr, f.image, 0, 0, 0, 0, 116, 106, 83, 47);
    for (int r = 1; r <= 8; ++r) {
      for (int c = 0; c < 12; ++c) {
        const std::uint8_t a = CellAlpha(c, r);
        // A full-alpha cell passes no mask, a plain OVER, as the blend needs no alpha scaling.
        pixman_image_composite32(PIXMAN_OP_OVER, k.image, a == 255 ? nullptr : alphas[a].image, f.image, 0, 0,
                                 0, 0, 116 + 7 * c, 154 - 6 * r, 6, 5);
      }
    }
    benchmark::DoNotOptimize(frame.pixels().data());
  }
}

// Seven layers of differing sizes and alphas, the last one fully opaque.
std::vector<Layer> SplashLayers() {
  // A busy tick of the intro: every layer on screen.
  std::vector<Layer> layers;
  layers.push_back({Random(481, 300, 11), 0, 0, 200});
  layers.push_back({Random(481, 300, 12), 0, 0, 40});
  layers.push_back({Random(308, 198, 13), 148, 81, 47});
  layers.push_back({Random(293, 185, 14), 157, 85, 230});
  layers.push_back({Random(81, 45, 15), 52, 213, 112});
  layers.push_back({Random(81, 45, 16), 51, 212, 96});
  layers.push_back({Random(178, 30, 17), 20, 259, 255});
  return layers;
}

void SplashOurs(benchmark::State& state) {
  // Left blank, since the base copy covers all of it every iteration.
  Bitmap frame(481, 300);
  Bitmap base = Random(481, 300, 10);
  std::vector<Layer> layers = SplashLayers();
  for (auto _ : state) {
    moxvale::gfx::CopyImage(frame, {0, 0}, base);
    for (const Layer& l : layers) {
      moxvale::gfx::BlendImage(frame, {l.x, l.y}, l.image, l.alpha);
    }
    benchmark::DoNotOptimize(frame.pixels().data());
  }
}

void SplashPixman(benchmark::State& state) {
  Bitmap frame(481, 300);
  Bitmap base = Random(481, 300, 10);
  std::vector<Layer> layers = SplashLayers();
  PixmanImage f(frame), b(base);
  std::vector<PixmanImage> images;
  std::vector<Solid> alphas;
  // Reserving first keeps both vectors from relocating elements, each of which owns a pixman
  // reference released in its destructor.
  images.reserve(layers.size());
  alphas.reserve(layers.size());
  for (Layer& l : layers) {
    images.emplace_back(l.image);
    alphas.emplace_back(l.alpha);
  }
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, b.image, nullptr, f.image, 0, 0, 0, 0, 0, 0, 481, 300);
    for (std::size_t i = 0; i < layers.size(); ++i) {
      const Layer& l = layers[i];
      // As in the analyzer, an alpha of 255 drops the mask.
      pixman_image_composite32(PIXMAN_OP_OVER, images[i].image, l.alpha == 255 ? nullptr : alphas[i].image,
                               f.image, 0, 0, 0, 0, l.x, l.y, l.image.width(), l.image.height());
    }
    benchmark::DoNotOptimize(frame.pixels().data());
  }
}

// Each operation is registered with its pixman counterpart right after it, so the pairs read side
// by side.
BENCHMARK(HoverTickOurs);
BENCHMARK(HoverTickPixman);
BENCHMARK(AnalyzerOurs);
BENCHMARK(AnalyzerPixman);
BENCHMARK(SplashOurs);
BENCHMARK(SplashPixman);

}  // namespace
