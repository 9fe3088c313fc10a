// The painted artwork, as the program loads it: every property the windows
// rely on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "gfx/draw.h"
#include "gfx/embedded_artwork.h"
#include "gfx/region.h"

namespace moxvale::gfx {
namespace {

class Artwork : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    store_ = new BitmapStore();
    LoadEmbeddedBitmaps(*store_);
  }
  static void TearDownTestSuite() {
    delete store_;
    store_ = nullptr;
  }
  static const Bitmap& Image(const char* name) {
    const BitmapInfo& info = store_->Lookup(name);
    EXPECT_TRUE(info.bitmap) << name;
    static const Bitmap kNone;
    return info.bitmap ? *info.bitmap : kNone;
  }
  static inline BitmapStore* store_ = nullptr;
};

TEST_F(Artwork, StoreHoldsExactlyTheWindowsImagesAtTheirSizes) {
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
  BitmapStore fresh;
  LoadEmbeddedBitmaps(fresh);
  ASSERT_EQ(fresh.entries().size(), sizes.size());
  for (const auto& [name, info] : fresh.entries()) {
    auto it = sizes.find(name);
    ASSERT_NE(it, sizes.end()) << "unexpected image " << name;
    ASSERT_TRUE(info.bitmap) << name;
    EXPECT_EQ(info.width, it->second.first) << name;
    EXPECT_EQ(info.height, it->second.second) << name;
    EXPECT_EQ(info.bitmap->width(), info.width) << name;
  }
}

TEST_F(Artwork, SolidImagesHoldTheirOpaqueColours) {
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

TEST_F(Artwork, AnalyzerCellsHaveAnOpaqueCoreInASoftRim) {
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
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) {
        const std::uint32_t p = cell.at(x, y);
        const bool rimX = x == 0 || x == 5, rimY = y == 0 || y == 4;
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

// Angle of a pixel's centre seen from the knob's centre, counter-clockwise.
double AngleOf(int x, int y) {
  return std::atan2(23.5 - (y + 0.5), x + 0.5 - 18.5) * 180 / M_PI;
}
double DistanceOf(int x, int y) {
  return std::hypot(x + 0.5 - 18.5, y + 0.5 - 23.5);
}

TEST_F(Artwork, KnobRingAndItsYellowTwin) {
  const Bitmap& dim = Image("M_VOLUME.BMP");
  const Bitmap& lit = Image("M_VOLUMEBLOOM.BMP");
  int opaque = 0;
  for (int y = 0; y < 42; ++y) {
    for (int x = 0; x < 42; ++x) {
      const std::uint32_t a = AlphaOf(dim.at(x, y));
      ASSERT_EQ(a, AlphaOf(lit.at(x, y))) << "pixel for pixel the same arc";
      if (a == 0) {
        continue;
      }
      const double angle = AngleOf(x, y), distance = DistanceOf(x, y);
      EXPECT_TRUE(angle <= 139 && angle >= -52) << x << "," << y << " at " << angle;
      EXPECT_TRUE(distance >= 18 && distance <= 24.5) << x << "," << y << " at " << distance;
      if (a == 255) {
        ++opaque;
        EXPECT_EQ(dim.at(x, y), Argb(255, 113, 34, 38));
        EXPECT_EQ(lit.at(x, y), Argb(255, 253, 229, 1));
      }
    }
  }
  EXPECT_GT(opaque, 150) << "a ring of some substance";
  // It runs over the top: upper left, top and lower right are on the ring.
  EXPECT_EQ(AlphaOf(dim.at(18, 2)), 255u);
  EXPECT_GT(AlphaOf(dim.at(5, 7)), 0u);
  EXPECT_GT(AlphaOf(dim.at(30, 37)), 0u);
}

Bitmap LitArc(const Bitmap& bloom, double volume) {
  Bitmap arc = bloom;
  ClearWedge(arc, {18, 23}, 25, -59, static_cast<float>((1 - volume) * 199.0f));
  return arc;
}

TEST_F(Artwork, LitArcFollowsTheVolume) {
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
  for (int y = 0; y < 42; ++y) {
    for (int x = 0; x < 42; ++x) {
      if (AlphaOf(bloom.at(x, y)) == 0) {
        continue;
      }
      const double angle = AngleOf(x, y);
      if (angle > 45) {
        EXPECT_EQ(half.at(x, y), bloom.at(x, y)) << x << "," << y << " at " << angle;
      } else if (angle < 36) {
        EXPECT_EQ(half.at(x, y), 0u) << x << "," << y << " at " << angle;
      }
    }
  }
}

TEST_F(Artwork, ProductLogoLettersShadowGlowAndMask) {
  const Bitmap& colour = Image("M_MOXVALE.BMP");
  const Bitmap& grey = Image("M_MOXVALE_BW.BMP");
  const Bitmap& glow = Image("M_MOXVALEGLOW.BMP");
  const Bitmap& mask = Image("M_MOXVALEMASK.BMP");
  int pink = 0, yellow = 0, firstYellowX = 999, lastPinkX = -1;
  std::uint32_t shadowPeak = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 179; ++x) {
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
    }
    EXPECT_EQ(colour.at(178, y), 0u) << "the last column is transparent";
  }
  EXPECT_GT(pink, 400);
  EXPECT_GT(yellow, 40);
  EXPECT_GT(firstYellowX, lastPinkX) << "the last character is the yellow one";
  EXPECT_EQ(shadowPeak, 177u);

  // The mask: white except 16 black pixels, where all three are transparent.
  int black = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 178; ++x) {
      const std::uint32_t m = mask.at(x, y);
      ASSERT_TRUE(m == 0xFFFFFFFF || m == 0xFF000000) << "one bit a pixel";
      const bool hole = (y == 28 && ((x >= 77 && x <= 79) || (x >= 127 && x <= 129))) ||
                        (y == 29 && ((x >= 76 && x <= 80) || (x >= 126 && x <= 130)));
      EXPECT_EQ(m == 0xFF000000, hole) << x << "," << y;
      if (hole) {
        ++black;
        EXPECT_EQ(colour.at(x, y), 0u);
        EXPECT_EQ(grey.at(x, y), 0u);
        EXPECT_EQ(glow.at(x, y), 0u);
      }
    }
  }
  EXPECT_EQ(black, 16);
}

// White (or grey) glyph pixels, each kept from the ground by opaque black.
void ExpectOutlinedGlyph(const Bitmap& b, const char* name) {
  int glyph = 0;
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      const std::uint32_t p = b.at(x, y);
      ASSERT_TRUE(AlphaOf(p) == 0 || AlphaOf(p) == 255) << name << " " << x << "," << y;
      if (AlphaOf(p) == 0 || (p & 0xFFFFFF) == 0) {
        continue;
      }
      ++glyph;
      EXPECT_TRUE(RedOf(p) >= 150 && RedOf(p) == BlueOf(p) + (RedOf(p) - BlueOf(p))) << name;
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
  EXPECT_GT(glyph, 4) << name;
}

TEST_F(Artwork, WindowButtonsAndPublisherLogoAreOutlinedOnTransparentGround) {
  for (const char* name : {"M_ABOUT.BMP", "M_MINIMIZE.BMP", "M_CLOSE.BMP", "M_QUONLEY.BMP"}) {
    ExpectOutlinedGlyph(Image(name), name);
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
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < publisher.width(); ++x) {
      EXPECT_EQ(publisher.at(x, y), 0u) << x << "," << y;
    }
  }
}

TEST_F(Artwork, BloomsAddLightAboveTheirAlpha) {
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

TEST_F(Artwork, SkinIsOpaqueUnderTheControlsAndClearUnderTheLogos) {
  const Bitmap& skin = Image("M_PLAYER.BMP");
  const struct {
    const char* what;
    Region region;
  } opaque[] = {
      {"title", Region::Rectangle(96, 87, 221, 100)},
      {"author", Region::Rectangle(109, 170, 206, 183)},
      {"remake author", Region::Rectangle(118, 72, 199, 85)},
      {"analyzer", Region::Rectangle(116, 106, 199, 153)},
      {"seek bar", Region::Rectangle(117, 157, 198, 166)},
      {"time", Region::Rectangle(139, 188, 174, 197)},
      {"knob", Region::Ellipse(59, 134, 101, 176)},
      // Transport buttons with a margin of two pixels around their boxes.
      {"play/pause", Region::Ellipse(206, 201, 237, 232)},
      {"forward", Region::Ellipse(232, 184, 254, 206)},
      {"backward", Region::Ellipse(251, 174, 264, 187)},
  };
  for (const auto& c : opaque) {
    ExpectAlphaIn(skin, c.region, true, c.what);
  }
  const struct {
    const char* what;
    Region region;
  } clear[] = {
      {"product logo", Region::Rectangle(61, 243, 240, 273)},
      {"publisher logo", Region::Rectangle(118, 271, 212, 283)},
      {"about", Region::Rectangle(218, 274, 227, 283)},
      {"minimize", Region::Rectangle(228, 275, 239, 282)},
      {"close", Region::Rectangle(240, 274, 249, 283)},
  };
  for (const auto& c : clear) {
    ExpectAlphaIn(skin, c.region, false, c.what);
  }
}

TEST_F(Artwork, EveryImageIsValidPremultipliedExceptTheLightingOnes) {
  const std::set<std::string> additive = {"M_PLAYPAUSE_BLOOM.BMP", "M_FORWARD_BLOOM.BMP",
                                          "M_BACKWARD_BLOOM.BMP", "S_CELLSSMOOTH.BMP"};
  for (const auto& [name, info] : store_->entries()) {
    if (!info.bitmap || additive.count(name)) {
      continue;
    }
    for (std::uint32_t p : info.bitmap->pixels()) {
      ASSERT_TRUE(RedOf(p) <= AlphaOf(p) && GreenOf(p) <= AlphaOf(p) && BlueOf(p) <= AlphaOf(p))
          << name << std::hex << " pixel " << p;
    }
  }
}

TEST_F(Artwork, SplashPicturesCoverTheWindow) {
  for (const char* name : {"S_FLASH.BMP", "S_DARKFLASH.BMP", "S_BACKGROUND.BMP"}) {
    const Bitmap& b = Image(name);
    // Opaque everywhere but the rounded corners.
    for (int y = 16; y < 284; ++y) {
      for (int x = 0; x < 481; ++x) {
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

TEST_F(Artwork, CreditsLoopWithoutASeamAndStartAtOnce) {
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
    EXPECT_FALSE(rowHasInk(y)) << y;
  }
  // The first view of a fresh window (rows 1 to 226) already shows credits.
  int inked = 0;
  for (int y = 1; y <= 226; ++y) {
    inked += rowHasInk(y);
  }
  EXPECT_GT(inked, 20);
  // The panel is opaque under the view the credits are blended into.
  const Bitmap& panel = Image("A_ABOUT.BMP");
  for (int y = 25; y <= 250; ++y) {
    for (int x = 9; x <= 362; ++x) {
      ASSERT_EQ(AlphaOf(panel.at(x, y)), 255u) << x << "," << y;
    }
  }
}

TEST(EmbeddedPointerAndIcon, HandCursorPointsWithItsFingertip) {
  auto hand = LoadHandCursor();
  ASSERT_TRUE(hand);
  EXPECT_EQ(hand->image.width(), 32);
  EXPECT_EQ(hand->image.height(), 32);
  EXPECT_EQ(AlphaOf(hand->image.at(hand->hotX, hand->hotY)), 255u) << "the hot spot is on the hand";
  // Nothing solid above the fingertip: it is the hand's highest point.
  for (int y = 0; y < hand->hotY; ++y) {
    for (int x = 0; x < 32; ++x) {
      EXPECT_LT(AlphaOf(hand->image.at(x, y)), 200u) << x << "," << y;
    }
  }
  auto icon = LoadTrayIcon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width(), 16);
  EXPECT_EQ(icon->height(), 16);
  for (std::uint32_t p : icon->pixels()) {
    ASSERT_TRUE(AlphaOf(p) == 0 || AlphaOf(p) == 255) << "colour and a one-bit mask";
  }
}

}  // namespace
}  // namespace moxvale::gfx
