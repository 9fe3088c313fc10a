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

  static Bitmap Opaque(int w, int h) {
    Bitmap b(w, h);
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
// with every face the program may pick, so a zero never reads as a "U".
TEST(LabelFaces, TheRemainingTimesDigitsAreWholeInTheirBoxWithEveryFace) {
  const std::vector<std::unique_ptr<LabelFont>> faces = LabelFont::OpenEveryChoice();
  ASSERT_FALSE(faces.empty()) << "no label face found";
  auto inkPixels = [](const LabelFont& face, int height, const char* text) {
    Bitmap canvas(35, height);
    for (auto& p : canvas.pixels()) {
      p = 0xFF406080;
    }
    face.CutOutText(canvas, text);
    return static_cast<int>(std::count(canvas.pixels().begin(), canvas.pixels().end(), 0u));
  };
  for (const auto& face : faces) {
    for (const char* text : {"-01:16", "-00:00", "-23:45", "-67:89", "-99:99"}) {
      SCOPED_TRACE(face->file() + " " + text);
      const int whole = inkPixels(*face, 40, text);
      EXPECT_GT(whole, 20);
      EXPECT_EQ(inkPixels(*face, 9, text), whole);
    }
  }
}

// A 13-pixel label box keeps the cell on its bottom edge.
TEST_F(LabelFontTest, ALabelBoxKeepsTheCellOnItsBottomEdge) {
  Bitmap canvas = Opaque(80, 13);
  font().CutOutText(canvas, "Remaker");
  EXPECT_EQ(InkOf(canvas).bottom, 13 - LabelFont::kCellHeight + font().ascent() - 1);
}

}  // namespace
}  // namespace moxvale::gfx
