// The painted artwork, as the program loads it: every property the windows
// rely on, at each scale the artwork is painted at. Positions and sizes are
// logical pixels; at scale s a logical pixel is s x s device pixels, and a
// rule about a logical pixel holds on every one of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "gfx/draw.h"
#include "gfx/embedded_artwork.h"
#include "gfx/region.h"
#include "support/scale_name.h"

namespace moxvale::gfx {
namespace {

// Runs each check at scales 1, 2 and 3; every scale's images are decoded
// once for the whole suite.
class Artwork : public testing::TestWithParam<int> {
 protected:
  static void TearDownTestSuite() { stores_.clear(); }
  static BitmapStore& Store(int scale) {
    auto& store = stores_[scale];
    if (!store) {
      store = std::make_unique<BitmapStore>();
      EXPECT_TRUE(LoadEmbeddedBitmaps(*store, scale)) << scale;
    }
    return *store;
  }
  int S() const { return GetParam(); }
  BitmapStore& store() const { return Store(S()); }
  const Bitmap& Image(const char* name) const { return ImageAt(name, S()); }
  static const Bitmap& ImageAt(const char* name, int scale) {
    const BitmapInfo& info = Store(scale).Lookup(name);
    EXPECT_TRUE(info.bitmap) << name;
    static const Bitmap kNone;
    return info.bitmap ? *info.bitmap : kNone;
  }
  // Every device pixel of logical pixel (x, y).
  template <typename F>
  void ForDevicePixels(int x, int y, F&& f) const {
    for (int j = 0; j < S(); ++j) {
      for (int i = 0; i < S(); ++i) {
        f(x * S() + i, y * S() + j);
      }
    }
  }
  static inline std::map<int, std::unique_ptr<BitmapStore>> stores_;
};

TEST_P(Artwork, StoreHoldsExactlyTheWindowsImagesAtTheirSizes) {
  const std::map<std::string, std::pair<int, int>> sizes = {
      {"A_ABOUT.BMP", {401, 272}},
      {"A_CLOSE.BMP", {7, 5}},
      {"A_CONTENT.BMP", {354, 1500}},
      {"M_ABOUT.BMP", {9, 9}},
      {"M_ANALYZER_HIGH.BMP", {6, 5}},
      {"M_ANALYZER_HIGH_BW.BMP", {6, 5}},
      {"M_ANALYZER_LOW.BMP", {6, 5}},
      {"M_ANALYZER_LOW_BW.BMP", {6, 5}},
      {"M_ANALYZER_MEDIUM.BMP", {6, 5}},
      {"M_ANALYZER_MEDIUM_BW.BMP", {6, 5}},
      {"M_ANALYZER_SUB.BMP", {83, 47}},
      {"M_ANALYZER_SUB_BW.BMP", {83, 47}},
      {"M_AUTHOR.BMP", {97, 13}},
      {"M_BACKWARD.BMP", {3, 3}},
      {"M_BACKWARD_BLOOM.BMP", {9, 9}},
      {"M_CLOSE.BMP", {9, 9}},
      {"M_FORWARD.BMP", {7, 6}},
      {"M_FORWARD_BLOOM.BMP", {18, 18}},
      {"M_MINIMIZE.BMP", {11, 7}},
      {"M_PAUSE.BMP", {9, 11}},
      {"M_PLAY.BMP", {7, 13}},
      {"M_PLAYER.BMP", {321, 313}},
      {"M_PLAYPAUSE_BLOOM.BMP", {27, 27}},
      {"M_REMAKEBY.BMP", {81, 13}},
      {"M_MOXVALE.BMP", {179, 30}},
      {"M_MOXVALEGLOW.BMP", {179, 30}},
      {"M_MOXVALE_BW.BMP", {179, 30}},
      {"M_MOXVALEMASK.BMP", {178, 30}},
      {"M_SCROLLBAR.BMP", {81, 5}},
      {"M_SCROLLBARBLOOM.BMP", {81, 5}},
      {"M_SCROLLSLIDER.BMP", {7, 5}},
      {"M_SCROLLSLIDERBLOOM.BMP", {7, 5}},
      {"M_TIMER.BMP", {35, 9}},
      {"M_TITLE.BMP", {125, 13}},
      {"M_VOLUME.BMP", {42, 42}},
      {"M_VOLUMEBLOOM.BMP", {42, 42}},
      {"M_QUONLEY.BMP", {94, 12}},
      {"S_ANALYZER.BMP", {81, 45}},
      {"S_ANALYZERSHADOW.BMP", {81, 45}},
      {"S_BACKGROUND.BMP", {481, 300}},
      {"S_DARKFLASH.BMP", {481, 300}},
      {"S_FLASH.BMP", {481, 300}},
      {"S_TRACKER.BMP", {481, 300}},
      {"S_CELLS.BMP", {293, 185}},
      {"S_CELLSSMOOTH.BMP", {308, 198}},
      {"S_LABEL.BMP", {178, 30}},
  };
  // Three for the about window, 34 for the player, nine for the splash.
  ASSERT_EQ(sizes.size(), 46u);
  // Only the set of the scale asked for, under the names the windows know.
  BitmapStore fresh;
  ASSERT_TRUE(LoadEmbeddedBitmaps(fresh, S()));
  ASSERT_EQ(fresh.entries().size(), sizes.size());
  for (const auto& [name, info] : fresh.entries()) {
    auto it = sizes.find(name);
    ASSERT_NE(it, sizes.end()) << "unexpected image " << name;
    ASSERT_TRUE(info.bitmap) << name;
    // Logical sizes for the windows; device pixels in the bitmap.
    EXPECT_EQ(info.width, it->second.first) << name;
    EXPECT_EQ(info.height, it->second.second) << name;
    EXPECT_EQ(info.bitmap->scale(), S()) << name;
    EXPECT_EQ(info.bitmap->width(), info.width * S()) << name;
    EXPECT_EQ(info.bitmap->height(), info.height * S()) << name;
  }
}

TEST(EmbeddedArtwork, LoadingWithoutAScaleIsScaleOneAndUnpaintedScalesLoadNothing) {
  BitmapStore plain, one;
  LoadEmbeddedBitmaps(plain);
  ASSERT_TRUE(LoadEmbeddedBitmaps(one, 1));
  ASSERT_EQ(plain.entries().size(), one.entries().size());
  for (const auto& [name, info] : plain.entries()) {
    ASSERT_TRUE(info.bitmap && one.Lookup(name).bitmap) << name;
    EXPECT_EQ(*info.bitmap, *one.Lookup(name).bitmap) << name;
  }
  EXPECT_EQ(plain.Lookup("M_PLAYER.BMP").width, 321);
  for (int scale : {0, 4, -2}) {
    BitmapStore none;
    EXPECT_FALSE(LoadEmbeddedBitmaps(none, scale)) << scale;
    EXPECT_TRUE(none.entries().empty()) << scale;
  }
}

TEST_P(Artwork, SolidImagesHoldTheirOpaqueColours) {
  const std::pair<const char*, std::uint32_t> solids[] = {
      {"M_TITLE.BMP", Argb(255, 253, 229, 1)},
      {"M_AUTHOR.BMP", Argb(255, 165, 50, 43)},
      {"M_REMAKEBY.BMP", Argb(255, 150, 45, 50)},
      {"M_SCROLLBAR.BMP", Argb(255, 253, 229, 1)},
      {"M_SCROLLBARBLOOM.BMP", Argb(255, 255, 0, 0)},
      {"M_SCROLLSLIDER.BMP", Argb(255, 150, 45, 50)},
      {"M_SCROLLSLIDERBLOOM.BMP", Argb(255, 253, 229, 1)},
      {"M_TIMER.BMP", Argb(255, 253, 229, 1)},
  };
  for (const auto& [name, colour] : solids) {
    for (std::uint32_t p : Image(name).pixels()) {
      ASSERT_EQ(p, colour) << name;
    }
  }
}

TEST_P(Artwork, AnalyzerCellsHaveAnOpaqueCoreInASoftRim) {
  struct Cell {
    const char* name;
    std::uint32_t r, g, b;
    std::set<std::uint32_t> edges, corners;
  } cells[] = {
      {"M_ANALYZER_LOW.BMP", 255, 172, 252, {76, 102}, {26}},
      {"M_ANALYZER_MEDIUM.BMP", 253, 229, 1, {76, 102}, {26}},
      {"M_ANALYZER_HIGH.BMP", 255, 0, 0, {103}, {38}},
      {"M_ANALYZER_LOW_BW.BMP", 223, 223, 223, {76, 102}, {26}},
      {"M_ANALYZER_MEDIUM_BW.BMP", 173, 173, 173, {76, 102}, {26}},
      {"M_ANALYZER_HIGH_BW.BMP", 123, 123, 123, {76, 102}, {26}},
  };
  for (const auto& c : cells) {
    const Bitmap& cell = Image(c.name);
    for (int y = 0; y < cell.height(); ++y) {
      for (int x = 0; x < cell.width(); ++x) {
        const std::uint32_t p = cell.at(x, y);
        const int lx = x / S(), ly = y / S();
        const bool rimX = lx == 0 || lx == 5, rimY = ly == 0 || ly == 4;
        if (!rimX && !rimY) {
          EXPECT_EQ(p, Argb(255, c.r, c.g, c.b)) << c.name << " core " << x << "," << y;
        } else {
          const auto& allowed = rimX && rimY ? c.corners : c.edges;
          EXPECT_TRUE(allowed.count(AlphaOf(p)))
              << c.name << " rim " << x << "," << y << " alpha " << AlphaOf(p);
          EXPECT_LE(RedOf(p), AlphaOf(p)) << c.name;
        }
      }
    }
  }
  // The grounds are opaque: the analyzer copies them straight into the frame.
  for (const char* sub : {"M_ANALYZER_SUB.BMP", "M_ANALYZER_SUB_BW.BMP"}) {
    for (std::uint32_t p : Image(sub).pixels()) {
      ASSERT_EQ(AlphaOf(p), 255u) << sub;
    }
  }
  for (std::uint32_t p : Image("M_ANALYZER_SUB_BW.BMP").pixels()) {
    ASSERT_TRUE(RedOf(p) == GreenOf(p) && GreenOf(p) == BlueOf(p)) << "black and white";
  }
}

// Angle of a device pixel's centre seen from the knob's centre,
// counter-clockwise, and its distance, in logical pixels.
double AngleOf(int x, int y, int scale) {
  return std::atan2(23.5 - (y + 0.5) / scale, (x + 0.5) / scale - 18.5) * 180 / M_PI;
}
double DistanceOf(int x, int y, int scale) {
  return std::hypot((x + 0.5) / scale - 18.5, (y + 0.5) / scale - 23.5);
}

TEST_P(Artwork, KnobRingAndItsYellowTwin) {
  const Bitmap& dim = Image("M_VOLUME.BMP");
  const Bitmap& lit = Image("M_VOLUMEBLOOM.BMP");
  int opaque = 0;
  for (int y = 0; y < dim.height(); ++y) {
    for (int x = 0; x < dim.width(); ++x) {
      const std::uint32_t a = AlphaOf(dim.at(x, y));
      ASSERT_EQ(a, AlphaOf(lit.at(x, y))) << "pixel for pixel the same arc";
      if (a == 0) {
        continue;
      }
      const double angle = AngleOf(x, y, S()), distance = DistanceOf(x, y, S());
      EXPECT_TRUE(angle <= 139 && angle >= -52) << x << "," << y << " at " << angle;
      EXPECT_TRUE(distance >= 18 && distance <= 24.5) << x << "," << y << " at " << distance;
      if (a == 255) {
        ++opaque;
        EXPECT_EQ(dim.at(x, y), Argb(255, 113, 34, 38));
        EXPECT_EQ(lit.at(x, y), Argb(255, 253, 229, 1));
      }
    }
  }
  EXPECT_GT(opaque, 150 * S() * S()) << "a ring of some substance";
  // It runs over the top: in the middle of the ring near its upper left end,
  // at the top and near its lower right end, every device pixel is solid.
  for (double degrees : {130.0, 90.0, -45.0}) {
    const int x = static_cast<int>(18.5 + 21 * std::cos(degrees * M_PI / 180));
    const int y = static_cast<int>(23.5 - 21 * std::sin(degrees * M_PI / 180));
    ForDevicePixels(x, y, [&](int dx, int dy) { EXPECT_EQ(AlphaOf(dim.at(dx, dy)), 255u) << degrees; });
  }
}

// The lit part of the ring as the knob cuts it (the wedge in logical
// pixels, mapped through the image's scale).
Bitmap LitArc(const Bitmap& bloom, double volume) {
  Bitmap arc = bloom;
  ClearWedge(arc, {18, 23}, 25, -59, static_cast<float>((1 - volume) * 199.0f));
  return arc;
}

TEST_P(Artwork, LitArcFollowsTheVolume) {
  const Bitmap& bloom = Image("M_VOLUMEBLOOM.BMP");
  // Volume 0: nothing of the ring stays lit.
  const Bitmap none = LitArc(bloom, 0.0);
  for (std::uint32_t p : none.pixels()) {
    ASSERT_EQ(p, 0u);
  }
  // Volume 1.0: the whole ring, untouched by the line towards -59 degrees.
  EXPECT_EQ(LitArc(bloom, 1.0), bloom);
  // Volume 0.5: lit from the upper left end to about 40 degrees.
  Bitmap half = LitArc(bloom, 0.5);
  for (int y = 0; y < bloom.height(); ++y) {
    for (int x = 0; x < bloom.width(); ++x) {
      if (AlphaOf(bloom.at(x, y)) == 0) {
        continue;
      }
      const double angle = AngleOf(x, y, S());
      if (angle > 45) {
        EXPECT_EQ(half.at(x, y), bloom.at(x, y)) << x << "," << y << " at " << angle;
      } else if (angle < 36) {
        EXPECT_EQ(half.at(x, y), 0u) << x << "," << y << " at " << angle;
      }
    }
  }
}

TEST_P(Artwork, ProductLogoLettersShadowGlowAndMask) {
  const Bitmap& colour = Image("M_MOXVALE.BMP");
  const Bitmap& grey = Image("M_MOXVALE_BW.BMP");
  const Bitmap& glow = Image("M_MOXVALEGLOW.BMP");
  const Bitmap& mask = Image("M_MOXVALEMASK.BMP");
  int pink = 0, yellow = 0, firstYellowX = 999 * S(), lastPinkX = -1;
  std::uint32_t shadowPeak = 0;
  for (int y = 0; y < colour.height(); ++y) {
    for (int x = 0; x < colour.width(); ++x) {
      const std::uint32_t p = colour.at(x, y);
      if (p == Argb(255, 255, 172, 252)) {
        ++pink;
        lastPinkX = std::max(lastPinkX, x);
      } else if (p == Argb(255, 253, 229, 1)) {
        ++yellow;
        firstYellowX = std::min(firstYellowX, x);
      } else if ((p & 0xFFFFFF) == 0) {
        shadowPeak = std::max(shadowPeak, AlphaOf(p));
      }
      EXPECT_EQ(glow.at(x, y), Argb(AlphaOf(p), AlphaOf(p), AlphaOf(p), AlphaOf(p))) << "premultiplied white";
      const std::uint32_t g = grey.at(x, y);
      EXPECT_TRUE(RedOf(g) == GreenOf(g) && GreenOf(g) == BlueOf(g)) << "greys";
      EXPECT_EQ(AlphaOf(g), AlphaOf(p)) << "the same drawing";
      if (x / S() == 178) {
        EXPECT_EQ(p, 0u) << "the last column is transparent";
      }
    }
  }
  EXPECT_GT(pink, 400 * S() * S());
  EXPECT_GT(yellow, 40 * S() * S());
  EXPECT_GT(firstYellowX, lastPinkX) << "the last character is the yellow one";
  EXPECT_EQ(shadowPeak, 177u);

  // The mask: white except 16 black pixels, where all three are transparent.
  int black = 0;
  for (int y = 0; y < mask.height(); ++y) {
    for (int x = 0; x < mask.width(); ++x) {
      const std::uint32_t m = mask.at(x, y);
      ASSERT_TRUE(m == 0xFFFFFFFF || m == 0xFF000000) << "one bit a pixel";
      const int lx = x / S(), ly = y / S();
      const bool hole = (ly == 28 && ((lx >= 77 && lx <= 79) || (lx >= 127 && lx <= 129))) ||
                        (ly == 29 && ((lx >= 76 && lx <= 80) || (lx >= 126 && lx <= 130)));
      EXPECT_EQ(m == 0xFF000000, hole) << x << "," << y;
      if (hole) {
        ++black;
        EXPECT_EQ(colour.at(x, y), 0u);
        EXPECT_EQ(grey.at(x, y), 0u);
        EXPECT_EQ(glow.at(x, y), 0u);
      }
    }
  }
  EXPECT_EQ(black, 16 * S() * S());
}

// White (or grey) glyph pixels, each kept from the ground by opaque black.
void ExpectOutlinedGlyph(const Bitmap& b, const char* name, int scale) {
  int glyph = 0;
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      const std::uint32_t p = b.at(x, y);
      ASSERT_TRUE(AlphaOf(p) == 0 || AlphaOf(p) == 255) << name << " " << x << "," << y;
      if (AlphaOf(p) == 0 || (p & 0xFFFFFF) == 0) {
        continue;
      }
      ++glyph;
      EXPECT_TRUE(RedOf(p) >= 150 && GreenOf(p) >= 150 && BlueOf(p) >= 150) << name << " light glyph";
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          int nx = x + dx, ny = y + dy;
          ASSERT_TRUE(nx >= 0 && ny >= 0 && nx < b.width() && ny < b.height())
              << name << " glyph on the edge";
          EXPECT_EQ(AlphaOf(b.at(nx, ny)), 255u) << name << " outline at " << nx << "," << ny;
        }
      }
    }
  }
  EXPECT_GT(glyph, 4 * scale * scale) << name;
}

TEST_P(Artwork, WindowButtonsAndPublisherLogoAreOutlinedOnTransparentGround) {
  for (const char* name : {"M_ABOUT.BMP", "M_MINIMIZE.BMP", "M_CLOSE.BMP", "M_QUONLEY.BMP"}) {
    ExpectOutlinedGlyph(Image(name), name, S());
  }
  // White and grey letters in the publisher's logo.
  std::set<std::uint32_t> letterColours;
  for (std::uint32_t p : Image("M_QUONLEY.BMP").pixels()) {
    if (AlphaOf(p) == 255 && (p & 0xFFFFFF) != 0) {
      letterColours.insert(p);
    }
  }
  EXPECT_TRUE(letterColours.count(0xFFFFFFFF));
  EXPECT_GE(letterColours.size(), 2u);
  // The product logo's area reaches the publisher logo's two top rows, and
  // its redraw copies its own pixels over them: they hold nothing.
  const Bitmap& publisher = Image("M_QUONLEY.BMP");
  for (int y = 0; y < 2 * S(); ++y) {
    for (int x = 0; x < publisher.width(); ++x) {
      EXPECT_EQ(publisher.at(x, y), 0u) << x << "," << y;
    }
  }
}

TEST_P(Artwork, BloomsAddLightAboveTheirAlpha) {
  for (const char* name : {"M_PLAYPAUSE_BLOOM.BMP", "M_FORWARD_BLOOM.BMP", "M_BACKWARD_BLOOM.BMP"}) {
    const Bitmap& bloom = Image(name);
    int brighter = 0;
    for (std::uint32_t p : bloom.pixels()) {
      brighter += RedOf(p) > AlphaOf(p);
    }
    EXPECT_GT(brighter, bloom.width() * bloom.height() / 3) << name;
    // Over a dark dome it brightens: the result is lighter than the ground.
    Bitmap ground(bloom.width(), bloom.height());
    for (auto& p : ground.pixels()) {
      p = Argb(255, 30, 30, 30);
    }
    BlendImage(ground, {0, 0}, bloom, 112);
    const std::uint32_t centre = ground.at(bloom.width() / 2, bloom.height() / 2);
    EXPECT_GT(RedOf(centre), 60u) << name;
  }
}

// Every pixel of a region must be opaque (or, for `opaque` false, clear).
void ExpectAlphaIn(const Bitmap& skin, const Region& region, bool opaque, const char* what) {
  auto e = region.Extents();
  int checked = 0;
  for (int y = e.top; y < e.bottom; ++y) {
    for (int x = e.left; x < e.right; ++x) {
      if (!region.Contains({x, y})) {
        continue;
      }
      ++checked;
      ASSERT_EQ(AlphaOf(skin.at(x, y)), opaque ? 255u : 0u) << what << " at " << x << "," << y;
    }
  }
  EXPECT_GT(checked, 0) << what;
}

TEST_P(Artwork, SkinIsOpaqueUnderTheControlsAndClearUnderTheLogos) {
  const Bitmap& skin = Image("M_PLAYER.BMP");
  // Logical boxes in device pixels.
  const auto Rectangle = [s = S()](int l, int t, int r, int b) {
    return Region::Rectangle(l * s, t * s, r * s, b * s);
  };
  const auto Ellipse = [s = S()](int l, int t, int r, int b) {
    return Region::Ellipse(l * s, t * s, r * s, b * s);
  };
  const struct {
    const char* what;
    Region region;
  } opaque[] = {
      {"title", Rectangle(96, 87, 221, 100)},
      {"author", Rectangle(109, 170, 206, 183)},
      {"remake author", Rectangle(118, 72, 199, 85)},
      {"analyzer", Rectangle(116, 106, 199, 153)},
      {"seek bar", Rectangle(117, 157, 198, 166)},
      {"time", Rectangle(139, 188, 174, 197)},
      {"knob", Ellipse(59, 134, 101, 176)},
      // Transport buttons with a margin of two pixels around their boxes.
      {"play/pause", Ellipse(206, 201, 237, 232)},
      {"forward", Ellipse(232, 184, 254, 206)},
      {"backward", Ellipse(251, 174, 264, 187)},
  };
  for (const auto& c : opaque) {
    ExpectAlphaIn(skin, c.region, true, c.what);
  }
  const struct {
    const char* what;
    Region region;
  } clear[] = {
      {"product logo", Rectangle(61, 243, 240, 273)}, {"publisher logo", Rectangle(118, 271, 212, 283)},
      {"about", Rectangle(218, 274, 227, 283)},       {"minimize", Rectangle(228, 275, 239, 282)},
      {"close", Rectangle(240, 274, 249, 283)},
  };
  for (const auto& c : clear) {
    ExpectAlphaIn(skin, c.region, false, c.what);
  }
}

TEST_P(Artwork, EveryImageIsValidPremultipliedExceptTheLightingOnes) {
  const std::set<std::string> additive = {"M_PLAYPAUSE_BLOOM.BMP", "M_FORWARD_BLOOM.BMP",
                                          "M_BACKWARD_BLOOM.BMP", "S_CELLSSMOOTH.BMP"};
  for (const auto& [name, info] : store().entries()) {
    if (!info.bitmap || additive.count(name)) {
      continue;
    }
    for (std::uint32_t p : info.bitmap->pixels()) {
      ASSERT_TRUE(RedOf(p) <= AlphaOf(p) && GreenOf(p) <= AlphaOf(p) && BlueOf(p) <= AlphaOf(p))
          << name << std::hex << " pixel " << p;
    }
  }
}

TEST_P(Artwork, SplashPicturesCoverTheWindow) {
  for (const char* name : {"S_FLASH.BMP", "S_DARKFLASH.BMP", "S_BACKGROUND.BMP"}) {
    const Bitmap& b = Image(name);
    // Opaque everywhere but the rounded corners.
    for (int y = 16 * S(); y < 284 * S(); ++y) {
      for (int x = 0; x < b.width(); ++x) {
        ASSERT_EQ(AlphaOf(b.at(x, y)), 255u) << name << " " << x << "," << y;
      }
    }
  }
  // The dark twin is darker than the picture, everywhere on average.
  auto brightness = [](const Bitmap& b) {
    double sum = 0;
    for (std::uint32_t p : b.pixels()) {
      sum += RedOf(p) + GreenOf(p) + BlueOf(p);
    }
    return sum / static_cast<double>(b.pixels().size());
  };
  EXPECT_LT(brightness(Image("S_DARKFLASH.BMP")) * 3, brightness(Image("S_FLASH.BMP")));
}

TEST_P(Artwork, CreditsLoopWithoutASeamAndStartAtOnce) {
  const Bitmap& credits = Image("A_CONTENT.BMP");
  auto rowHasInk = [&](int y) {
    for (int x = 0; x < credits.width(); ++x) {
      if (AlphaOf(credits.at(x, y)) != 0) {
        return true;
      }
    }
    return false;
  };
  // Nothing crosses the end of the image, so the wrap shows clean ground.
  for (int y : {0, 1, 2, 3, 1496, 1497, 1498, 1499}) {
    for (int j = 0; j < S(); ++j) {
      EXPECT_FALSE(rowHasInk(y * S() + j)) << y;
    }
  }
  // The first view of a fresh window (rows 1 to 226) already shows credits.
  int inked = 0;
  for (int y = 1 * S(); y < 227 * S(); ++y) {
    inked += rowHasInk(y);
  }
  EXPECT_GT(inked, 20 * S());
  // The panel is opaque under the view the credits are blended into.
  const Bitmap& panel = Image("A_ABOUT.BMP");
  for (int y = 25 * S(); y < 251 * S(); ++y) {
    for (int x = 9 * S(); x < 363 * S(); ++x) {
      ASSERT_EQ(AlphaOf(panel.at(x, y)), 255u) << x << "," << y;
    }
  }
}

TEST_P(Artwork, HandCursorPointsWithItsFingertipAndTrayIconHasAOneBitMask) {
  auto hand = LoadHandCursor(S());
  ASSERT_TRUE(hand);
  EXPECT_EQ(hand->image.width(), 32 * S());
  EXPECT_EQ(hand->image.height(), 32 * S());
  auto handAtOne = LoadHandCursor();
  ASSERT_TRUE(handAtOne);
  EXPECT_EQ(hand->hotX, handAtOne->hotX * S()) << "the hot spot scales with the hand";
  EXPECT_EQ(hand->hotY, handAtOne->hotY * S());
  // The hot spot is on the solid hand (alpha 200 and above), and nothing
  // solid lies above it: it is the fingertip, the hand's highest point.
  EXPECT_GE(AlphaOf(hand->image.at(hand->hotX, hand->hotY)), 200u) << "the hot spot is on the hand";
  for (int y = 0; y < hand->hotY; ++y) {
    for (int x = 0; x < hand->image.width(); ++x) {
      EXPECT_LT(AlphaOf(hand->image.at(x, y)), 200u) << x << "," << y;
    }
  }
  auto icon = LoadTrayIcon(S());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width(), 16 * S());
  EXPECT_EQ(icon->height(), 16 * S());
  int opaque = 0;
  for (std::uint32_t p : icon->pixels()) {
    ASSERT_TRUE(AlphaOf(p) == 0 || AlphaOf(p) == 255) << "colour and a one-bit mask";
    opaque += AlphaOf(p) == 255;
  }
  EXPECT_GT(opaque, icon->width() * icon->height() / 2);
}

// Above 1x each image is painted anew: its edges are one device pixel wide,
// as sharp as at 1x, and it is not a copy of the 1x image with each pixel
// repeated, nor a smoothly enlarged one.
TEST_P(Artwork, ScaledImagesArePaintedAnewWithEdgesOneDevicePixelWide) {
  if (S() == 1) {
    GTEST_SKIP() << "1x is the design itself";
  }
  // Down through the top of the ring on the column through its centre the
  // edges are nearly level: each fades in and out within one device pixel.
  const Bitmap& ring = Image("M_VOLUME.BMP");
  const int column = 18 * S() + S() / 2;
  int partialRun = 0, longestPartialRun = 0, solid = 0;
  for (int y = 0; y < 23 * S(); ++y) {
    const std::uint32_t a = AlphaOf(ring.at(column, y));
    partialRun = a > 0 && a < 255 ? partialRun + 1 : 0;
    longestPartialRun = std::max(longestPartialRun, partialRun);
    solid += a == 255;
  }
  EXPECT_LE(longestPartialRun, 1);
  EXPECT_GT(solid, 2 * S()) << "the ring is crossed";
  // Along the body's outline and the ring's edges, many s x s blocks are not
  // one colour: a repeated 1x pixel would be.
  for (const char* name : {"M_PLAYER.BMP", "M_VOLUME.BMP", "S_FLASH.BMP", "A_ABOUT.BMP", "M_CLOSE.BMP"}) {
    const Bitmap& b = Image(name);
    int mixed = 0;
    for (int y = 0; y + S() <= b.height(); y += S()) {
      for (int x = 0; x + S() <= b.width(); x += S()) {
        bool uniform = true;
        ForDevicePixels(x / S(), y / S(),
                        [&](int dx, int dy) { uniform = uniform && b.at(dx, dy) == b.at(x, y); });
        mixed += !uniform;
      }
    }
    EXPECT_GT(mixed, 0) << name;
  }
}

// A window's shape comes from its image's alpha: at every scale it is the 1x
// shape scaled, so a press lands on the window (or misses it) at the same
// logical place whatever the scale.
TEST_P(Artwork, WindowShapesAreTheOneTimesShapesScaled) {
  for (const char* name : {"M_PLAYER.BMP", "S_BACKGROUND.BMP", "S_FLASH.BMP", "A_ABOUT.BMP"}) {
    const Bitmap& one = ImageAt(name, 1);
    const Bitmap& scaled = Image(name);
    int inside = 0, outside = 0;
    for (int y = 0; y < one.height(); ++y) {
      for (int x = 0; x < one.width(); ++x) {
        const bool visible = AlphaOf(one.at(x, y)) != 0;
        (visible ? inside : outside) += 1;
        ForDevicePixels(x, y, [&](int dx, int dy) {
          ASSERT_EQ(AlphaOf(scaled.at(dx, dy)) != 0, visible) << name << " " << x << "," << y;
        });
      }
    }
    EXPECT_GT(inside, 200 * 200) << name;
    EXPECT_GT(outside, 40) << name << " has a shape";
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, Artwork, testing::Values(1, 2, 3), test_support::ScaleName);

}  // namespace
}  // namespace moxvale::gfx
