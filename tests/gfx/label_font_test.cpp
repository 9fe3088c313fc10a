#include "gfx/label_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace moxvale::gfx {
namespace {

class LabelFontTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { font_ = LabelFont::Open().release(); }
  static void TearDownTestSuite() {
    delete font_;
    font_ = nullptr;
  }
  static const LabelFont& font() { return *font_; }

  // w x h logical pixels at `scale`.
  static Bitmap Opaque(int w, int h, int scale = 1) {
    Bitmap b = Bitmap::Logical(w, h, scale);
    for (auto& p : b.pixels()) {
      p = 0xFF406080;
    }
    return b;
  }

  struct Ink {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1, count = 0;
  };
  static Ink InkOf(const Bitmap& b) {
    Ink ink;
    for (int y = 0; y < b.height(); ++y) {
      for (int x = 0; x < b.width(); ++x) {
        if (b.at(x, y) == 0) {
          ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x), std::max(ink.bottom, y),
                 ink.count + 1};
        }
      }
    }
    return ink;
  }

  static inline LabelFont* font_ = nullptr;
};

TEST_F(LabelFontTest, ChoosesATahomaMetricBoldFaceWithATwelvePixelCell) {
  ASSERT_NE(font_, nullptr) << "no label face found";
  const std::string family = font().family();
  EXPECT_TRUE(family == "Tahoma" || family == "DejaVu Sans" || family == "Liberation Sans") << family;
  EXPECT_GE(font().ascent(), 9);
  EXPECT_LE(font().ascent(), 11);
  EXPECT_GT(font().pixelSize(), 9.0);
  EXPECT_LT(font().pixelSize(), 11.0);
  // The same choice every time.
  auto again = LabelFont::Open();
  EXPECT_EQ(again->file(), font().file());
}

TEST_F(LabelFontTest, CutOutClearsGlyphPixelsAndKeepsTheRest) {
  Bitmap canvas = Opaque(125, 13);
  font().CutOutText(canvas, "Velvet Orbit");
  Ink ink = InkOf(canvas);
  ASSERT_GT(ink.count, 40);
  for (std::uint32_t p : canvas.pixels()) {
    ASSERT_TRUE(p == 0 || p == 0xFF406080) << "no anti-aliasing: a pixel is cleared or untouched";
  }
  // Centred: the ink is as far from the left as from the right, within the
  // rounding of half a pixel and the glyphs' side bearings.
  EXPECT_LE(std::abs(ink.left - (124 - ink.right)), 3) << ink.left << " " << ink.right;
  // Bottom-aligned cell: the baseline lies ascent pixels below the cell's
  // top, which is 12 pixels above the bottom edge.
  const int baseline = 13 - LabelFont::kCellHeight + font().ascent();
  EXPECT_EQ(ink.bottom, baseline - 1) << "no descenders in this text";
  EXPECT_LE(ink.top, baseline - 7);
}

TEST_F(LabelFontTest, EmptyAndNullTextsLeaveTheCanvas) {
  Bitmap canvas = Opaque(20, 13);
  font().CutOutText(canvas, "");
  font().CutOutText(canvas, std::string_view("\0abc", 4));
  EXPECT_EQ(InkOf(canvas).count, 0);
}

TEST_F(LabelFontTest, TooWideTextEndsWithAnEllipsisInsideTheBox) {
  Bitmap canvas = Opaque(81, 13);
  font().CutOutText(canvas, "An Extremely Long Remake Author Name");
  Ink ink = InkOf(canvas);
  EXPECT_GE(ink.left, 0);
  EXPECT_LE(ink.right, 80);
  // The last ink is the ellipsis: three dots of the same shape, side by side,
  // on the baseline and nowhere above it.
  Bitmap dots = Opaque(40, 13);
  font().CutOutText(dots, "...");
  Ink dotInk = InkOf(dots);
  const int w = dotInk.right - dotInk.left + 1;
  for (int y = 0; y < 13; ++y) {
    for (int x = 0; x < w; ++x) {
      ASSERT_EQ(canvas.at(ink.right - w + 1 + x, y) == 0, dots.at(dotInk.left + x, y) == 0) << x << "," << y;
    }
  }
  EXPECT_LE(font().TextWidth("An Extremely Long Remake Author Name"), 81 * 4);
  EXPECT_GT(font().TextWidth("An Extremely Long Remake Author Name"), 81);
}

// The remaining time: a 35 x 9 box under a 12-pixel cell. Its digits are
// drawn whole (as many ink pixels as in a box tall enough for any glyph),
// with every face the program may pick and at every scale, so a zero never
// reads as a "U".
TEST(LabelFaces, TheRemainingTimesDigitsAreWholeInTheirBoxWithEveryFaceAtEveryScale) {
  for (int scale = 1; scale <= 3; ++scale) {
    const std::vector<std::unique_ptr<LabelFont>> faces = LabelFont::OpenEveryChoice(scale);
    ASSERT_FALSE(faces.empty()) << "no label face found";
    auto inkPixels = [scale](const LabelFont& face, int height, const char* text) {
      Bitmap canvas = Bitmap::Logical(35, height, scale);
      for (auto& p : canvas.pixels()) {
        p = 0xFF406080;
      }
      face.CutOutText(canvas, text);
      return static_cast<int>(std::count(canvas.pixels().begin(), canvas.pixels().end(), 0u));
    };
    for (const auto& face : faces) {
      for (const char* text : {"-01:16", "-00:00", "-23:45", "-67:89", "-99:99"}) {
        SCOPED_TRACE(face->file() + " " + text + " at scale " + std::to_string(scale));
        const int whole = inkPixels(*face, 40, text);
        EXPECT_GT(whole, 20 * scale * scale);
        EXPECT_EQ(inkPixels(*face, 9, text), whole);
      }
    }
  }
}

// A 13-pixel label box keeps the cell on its bottom edge, at every scale
// with a cell of 12 x scale device pixels: text drawn anew, as tall and as
// wide as the scale makes it, not enlarged (its strokes are not all whole
// scale x scale blocks).
TEST_F(LabelFontTest, ALabelBoxKeepsTheCellOnItsBottomEdgeAtEveryScale) {
  Ink one;
  for (int scale = 1; scale <= 3; ++scale) {
    SCOPED_TRACE(scale);
    const auto face = LabelFont::Open(scale);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->file(), font().file()) << "the same face at every scale";
    EXPECT_EQ(face->cellHeight(), LabelFont::kCellHeight * scale);
    EXPECT_NEAR(face->pixelSize(), font().pixelSize() * scale, 1e-9);
    Bitmap canvas = Opaque(80, 13, scale);
    face->CutOutText(canvas, "Remaker");
    const Ink ink = InkOf(canvas);
    EXPECT_EQ(ink.bottom, 13 * scale - face->cellHeight() + face->ascent() - 1);
    if (scale == 1) {
      one = ink;
      continue;
    }
    // About as tall and as wide as the scale makes the 1x text.
    EXPECT_NEAR(ink.bottom - ink.top + 1, (one.bottom - one.top + 1) * scale, scale + 1);
    EXPECT_NEAR(ink.right - ink.left + 1, (one.right - one.left + 1) * scale, 2 * scale + 2);
    // Not a pixel-doubled copy: some run of ink along a row is not a whole
    // number of scale-wide blocks aligned to the logical grid.
    bool finer = false;
    for (int y = 0; y < canvas.height() && !finer; ++y) {
      for (int x = 0; x < canvas.width() && !finer; ++x) {
        finer = (canvas.at(x, y) == 0) != (canvas.at(x - x % scale, y - y % scale) == 0);
      }
    }
    EXPECT_TRUE(finer);
  }
}

}  // namespace
}  // namespace moxvale::gfx
