#include "gfx/draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace moxvale::gfx {
namespace {

// A bitmap of w x h logical pixels at `scale`, every pixel `pixel`.
Bitmap Filled(int w, int h, std::uint32_t pixel, int scale = 1) {
  Bitmap b = Bitmap::Logical(w, h, scale);
  for (auto& p : b.pixels()) {
    p = pixel;
  }
  return b;
}

// The platform's alpha blend, computed exactly; light above the alpha
// saturates at full.
double Expected(std::uint32_t s, std::uint32_t d, std::uint32_t sa, std::uint32_t c) {
  return std::min(255.0, s * c / 255.0 + d * (1.0 - sa * c / 255.0 / 255.0));
}

void ExpectBlendWithinOneStep(std::uint32_t src, std::uint32_t dst, std::uint8_t c) {
  Bitmap d = Filled(1, 1, dst);
  BlendImage(d, {0, 0}, Filled(1, 1, src), c);
  const std::uint32_t out = d.at(0, 0);
  const std::uint32_t sa = AlphaOf(src);
  for (int shift : {24, 16, 8, 0}) {
    double want = Expected((src >> shift) & 0xFF, (dst >> shift) & 0xFF, sa, c);
    double got = (out >> shift) & 0xFF;
    ASSERT_LE(std::abs(got - std::round(want)), 1.0)
        << std::hex << "src " << src << " dst " << dst << std::dec << " C " << int(c) << " channel " << shift;
  }
}

TEST(Blend, MatchesTheFormulaWithinOneStepOfRounding) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::uint32_t sa = rng() % 256, da = rng() % 256;
    // Premultiplied sources, with colour above alpha too (the blooms).
    std::uint32_t src = Argb(sa, rng() % 256, rng() % (sa + 1), rng() % (sa + 1));
    std::uint32_t dst = Argb(da, rng() % (da + 1), rng() % (da + 1), rng() % (da + 1));
    ExpectBlendWithinOneStep(src, dst, static_cast<std::uint8_t>(rng() % 256));
  }
  for (std::uint32_t c : {0u, 1u, 127u, 128u, 254u, 255u}) {
    ExpectBlendWithinOneStep(0xFFFFFFFF, 0xFF000000, static_cast<std::uint8_t>(c));
    ExpectBlendWithinOneStep(0x80808080, 0xFF204060, static_cast<std::uint8_t>(c));
    ExpectBlendWithinOneStep(0x00FFFFFF, 0xFF102030, static_cast<std::uint8_t>(c));
  }
}

// Small rectangles are blended without pixman's set-up; the result must be
// bit for bit what pixman gives for the same pixels in one large blend.
TEST(Blend, SmallAndLargeRectanglesAgreeBitForBit) {
  std::mt19937 rng(11);
  for (std::uint8_t c : {std::uint8_t{255}, std::uint8_t{200}, std::uint8_t{47}, std::uint8_t{1}}) {
    Bitmap src(64, 40), whole(64, 40);
    for (std::size_t i = 0; i < src.pixels().size(); ++i) {
      std::uint32_t sa = rng() % 256, da = rng() % 256;
      src.pixels()[i] = Argb(sa, rng() % 256, rng() % (sa + 1), rng() % (sa + 1));
      whole.pixels()[i] = Argb(da, rng() % (da + 1), rng() % (da + 1), rng() % (da + 1));
    }
    Bitmap tiled = whole;
    BlendImage(whole, {0, 0}, src, c);
    for (int y = 0; y < 40; y += 5) {
      for (int x = 0; x < 64; x += 6) {
        BlendRect(tiled, {x, y}, src, {x, y, 6, 5}, c);
      }
    }
    ASSERT_EQ(tiled, whole) << "constant alpha " << int(c);
  }
}

TEST(Blend, CounterAlphasGiveTheStatedStrengths) {
  // White over opaque black shows the constant alpha itself.
  struct Case {
    std::uint32_t counter;
    std::uint32_t strength;
  } cases[] = {
      {127 + 16 * 0, 127}, {127 + 16 * 8, 255},  // window buttons at rest and at level 8
      {16 * 0, 0},         {16 * 7, 112},        // transport blooms
      {16 * 8, 128},                             // product logo glow
      {31 * 8 + 7, 255},                         // label pulse at its peak
      {256 + 5, 5},                              // only the low byte counts
  };
  for (const auto& c : cases) {
    Bitmap d = Filled(1, 1, Argb(255, 0, 0, 0));
    BlendImage(d, {0, 0}, Filled(1, 1, 0xFFFFFFFF), ConstantAlpha(c.counter));
    EXPECT_EQ(d.at(0, 0), Argb(255, c.strength, c.strength, c.strength)) << c.counter;
  }
}

TEST(Blend, ZeroLeavesTheDestinationAndFullCoversIt) {
  Bitmap d = Filled(2, 2, Argb(200, 10, 20, 30));
  BlendImage(d, {0, 0}, Filled(2, 2, Argb(255, 1, 2, 3)), 0);
  EXPECT_EQ(d, Filled(2, 2, Argb(200, 10, 20, 30)));
  BlendImage(d, {0, 0}, Filled(2, 2, Argb(255, 1, 2, 3)), 255);
  EXPECT_EQ(d, Filled(2, 2, Argb(255, 1, 2, 3)));
}

TEST(Copy, ReplacesAllFourChannelsEvenWithTransparency) {
  Bitmap d = Filled(3, 3, Argb(255, 9, 9, 9));
  Bitmap s = Filled(2, 2, 0);
  s.at(1, 1) = Argb(7, 200, 1, 2);
  CopyImage(d, {1, 1}, s);
  EXPECT_EQ(d.at(0, 0), Argb(255, 9, 9, 9));
  EXPECT_EQ(d.at(1, 1), 0u);
  EXPECT_EQ(d.at(2, 2), Argb(7, 200, 1, 2));
}

// Both operations clip at the edges of both bitmaps: what falls outside is
// dropped, the rest lands where it belongs.
TEST(Clipping, EveryOperationStaysInsideBothBitmaps) {
  Bitmap src(4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      src.at(x, y) = Argb(255, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 1);
    }
  }
  struct Case {
    int dx, dy, sx, sy, w, h;
  } cases[] = {{-2, -1, 0, 0, 4, 4}, {3, 3, 0, 0, 4, 4}, {0, 0, -1, -2, 4, 4},
               {1, 0, 2, 2, 9, 9},   {5, 5, 0, 0, 4, 4}, {0, 0, 0, 0, -3, 2}};
  for (const auto& c : cases) {
    for (bool blend : {false, true}) {
      Bitmap d = Filled(5, 5, 0xFF000000);
      blend ? BlendRect(d, {c.dx, c.dy}, src, {c.sx, c.sy, c.w, c.h}, 255)
            : CopyRect(d, {c.dx, c.dy}, src, {c.sx, c.sy, c.w, c.h});
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
          int sx = x - c.dx + c.sx, sy = y - c.dy + c.sy;
          bool inside = x >= c.dx && y >= c.dy && x < c.dx + c.w && y < c.dy + c.h && sx >= 0 && sy >= 0 &&
                        sx < 4 && sy < 4;
          EXPECT_EQ(d.at(x, y), inside ? src.at(sx, sy) : 0xFF000000)
              << "case " << c.dx << "," << c.dy << "," << c.sx << "," << c.sy << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(CopyMasked, WhiteTakesTheSourceBlackKeepsTheDestination) {
  const std::uint32_t white = 0xFFFFFFFF, black = 0xFF000000;
  Bitmap mask(3, 2);
  mask.at(0, 0) = white;
  mask.at(1, 0) = black;
  mask.at(2, 0) = white;
  mask.at(0, 1) = black;
  mask.at(1, 1) = white;
  mask.at(2, 1) = black;
  Bitmap src = Filled(4, 2, Argb(0, 0, 0, 0));
  src.at(0, 0) = Argb(100, 50, 40, 30);
  Bitmap dst = Filled(5, 3, Argb(255, 1, 2, 3));
  CopyMasked(dst, {1, 1}, src, mask);
  EXPECT_EQ(dst.at(1, 1), Argb(100, 50, 40, 30));
  EXPECT_EQ(dst.at(2, 1), Argb(255, 1, 2, 3));
  EXPECT_EQ(dst.at(3, 1), 0u) << "a transparent source pixel is copied, not blended";
  EXPECT_EQ(dst.at(1, 2), Argb(255, 1, 2, 3));
  EXPECT_EQ(dst.at(2, 2), 0u);
  EXPECT_EQ(dst.at(4, 1), Argb(255, 1, 2, 3)) << "outside the mask nothing changes";
  // Clipped at the destination's edge.
  CopyMasked(dst, {4, 2}, src, mask);
  EXPECT_EQ(dst.at(4, 2), Argb(100, 50, 40, 30));
}

// The knob's wedge, on an opaque 42 x 42 field at `scale`, from the knob's
// centre.
Bitmap WedgeAt(double sweep, int scale) {
  Bitmap b = Filled(42, 42, 0xFFFFFFFF, scale);
  ClearWedge(b, {18, 23}, 25, -59, sweep);
  return b;
}

// Whether the device pixel at the logical point `radius` out at `degrees`
// from the knob's centre is cleared.
bool Cleared(const Bitmap& b, double degrees, double radius) {
  double a = degrees * M_PI / 180;
  int x = static_cast<int>(std::floor((18.5 + radius * std::cos(a)) * b.scale()));
  int y = static_cast<int>(std::floor((23.5 - radius * std::sin(a)) * b.scale()));
  return b.at(x, y) == 0;
}

// The same wedge in logical pixels at every scale: drawn anew at the
// device resolution, without anti-aliasing.
class ClearWedgeAtScale : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Scales, ClearWedgeAtScale, ::testing::Values(1, 2, 3));

TEST_P(ClearWedgeAtScale, ClearsTheWedgeCounterClockwiseWithoutAntiAliasing) {
  const int scale = GetParam();
  auto Wedge = [scale](double sweep) { return WedgeAt(sweep, scale); };
  for (double volume : {0.0, 0.5, 1.0}) {
    Bitmap b = Wedge((1 - volume) * 199);
    for (std::uint32_t p : b.pixels()) {
      ASSERT_TRUE(p == 0 || p == 0xFFFFFFFF) << "every pixel is either cleared or untouched";
    }
  }
  Bitmap none = Wedge(0);  // volume 1.0: only the line towards -59 degrees
  EXPECT_TRUE(Cleared(none, -59, 12));
  EXPECT_FALSE(Cleared(none, -40, 21));
  EXPECT_FALSE(Cleared(none, 90, 21));
  Bitmap half = Wedge(0.5 * 199);  // up to about 40 degrees
  EXPECT_TRUE(Cleared(half, -45, 21));
  EXPECT_TRUE(Cleared(half, 30, 21));
  EXPECT_FALSE(Cleared(half, 50, 21));
  EXPECT_FALSE(Cleared(half, 120, 21));
  Bitmap all = Wedge(199);  // volume 0: up to 140 degrees
  for (double deg = -50; deg <= 137; deg += 1) {
    for (double r = 19; r <= 23; r += 1) {
      if (18.5 + r * std::cos(deg * M_PI / 180) < 42 && 23.5 - r * std::sin(deg * M_PI / 180) >= 0) {
        ASSERT_TRUE(Cleared(all, deg, r)) << deg << " degrees, " << r << " out";
      }
    }
  }
  EXPECT_FALSE(Cleared(all, 155, 18));
  EXPECT_FALSE(Cleared(all, -80, 12));
}

// Logical points and rectangles land on the scale x scale device pixels of
// each logical pixel; the clipping happens in device pixels.
TEST(Scale, CopiesBlendsAndMasksPlaceLogicalRectanglesOnDevicePixels) {
  for (int s = 1; s <= 3; ++s) {
    SCOPED_TRACE(s);
    Bitmap src = Bitmap::Logical(4, 3, s);
    for (int y = 0; y < src.height(); ++y) {
      for (int x = 0; x < src.width(); ++x) {
        src.at(x, y) = Argb(255, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 7);
      }
    }
    const std::uint32_t ground = Argb(255, 200, 200, 200);
    // Logical (1, 1) to (3, 3) of the source at logical (8, 5): its last
    // logical column falls past the destination's right edge.
    auto expectPlaced = [&](const Bitmap& dst, const char* what) {
      for (int y = 0; y < dst.height(); ++y) {
        for (int x = 0; x < dst.width(); ++x) {
          const bool inside = x >= 8 * s && y >= 5 * s && y < 7 * s;
          const std::uint32_t want = inside ? src.at(x - 8 * s + s, y - 5 * s + s) : ground;
          ASSERT_EQ(dst.at(x, y), want) << what << " at device " << x << "," << y;
        }
      }
    };
    Bitmap copied = Filled(9, 8, ground, s);
    CopyRect(copied, {8, 5}, src, {1, 1, 2, 2});
    expectPlaced(copied, "copy");
    Bitmap blended = Filled(9, 8, ground, s);
    BlendRect(blended, {8, 5}, src, {1, 1, 2, 2}, 255);
    expectPlaced(blended, "blend");

    // Whole images: device sizes, placed at the logical point.
    Bitmap whole = Filled(9, 8, ground, s);
    BlendImage(whole, {2, 1}, src, 255);
    EXPECT_EQ(whole.at(2 * s, s), src.at(0, 0));
    EXPECT_EQ(whole.at(6 * s - 1, 4 * s - 1), src.at(4 * s - 1, 3 * s - 1));
    EXPECT_EQ(whole.at(6 * s, 4 * s), ground);
    Bitmap masked = Filled(9, 8, ground, s);
    Bitmap mask = Filled(4, 3, Argb(255, 255, 255, 255), s);
    mask.at(0, 0) = Argb(255, 0, 0, 0);
    CopyMasked(masked, {2, 1}, src, mask);
    EXPECT_EQ(masked.at(2 * s, s), ground) << "black in the mask keeps the destination";
    EXPECT_EQ(masked.at(2 * s + 1, s), src.at(1, 0)) << "every device pixel of the mask counts";
    EXPECT_EQ(masked.at(6 * s - 1, 4 * s - 1), src.at(4 * s - 1, 3 * s - 1));
  }
}

TEST(ClearWedge, ClipsAtTheEdges) {
  Bitmap small = Filled(8, 8, 0xFFFFFFFF);
  ClearWedge(small, {4, 4}, 100, 0, 90);
  EXPECT_EQ(small.at(7, 0), 0u);
  EXPECT_EQ(small.at(0, 7), 0xFFFFFFFFu);
  Bitmap empty;
  ClearWedge(empty, {0, 0}, 5, 0, 90);
}

}  // namespace
}  // namespace moxvale::gfx
