/*
 * Tests the point-in-region rules of Region: rectangles that include their left and top edges but
 * not their right and bottom ones, ellipses inscribed in such a box and symmetric within it, union
 * and horizontal shift, and a union used as a window's clickable area that leaves each united
 * region unchanged.
 */
#include "gfx/region.h"

#include <gtest/gtest.h>

#include "gfx/bitmap_store.h"

namespace moxvale::gfx {
namespace {

TEST(Region, RectangleExcludesItsRightAndBottomEdges) {
  // Columns 218 to 228 and rows 274 to 280 are inside; 229 and 281 are the first ones out.
  Region r = Region::Rectangle(218, 274, 229, 281);
  EXPECT_TRUE(r.Contains({218, 274}));
  EXPECT_TRUE(r.Contains({228, 280}));
  EXPECT_FALSE(r.Contains({229, 280}));
  EXPECT_FALSE(r.Contains({228, 281}));
  EXPECT_FALSE(r.Contains({217, 274}));
  // Equal left and right give zero width, hence an empty region.
  EXPECT_TRUE(Region::Rectangle(5, 5, 5, 9).Empty());
  EXPECT_TRUE(Region().Empty());
}

TEST(Region, EllipseIsInscribedInItsBox) {
  // The backward button: an 8 x 8 ellipse in x 253..260, y 176..183.
  Region backward = Region::Ellipse(253, 176, 261, 184);
  auto e = backward.Extents();
  EXPECT_EQ(e.left, 253);
  EXPECT_EQ(e.top, 176);
  EXPECT_EQ(e.right, 261);
  EXPECT_EQ(e.bottom, 184);
  EXPECT_TRUE(backward.Contains({257, 180}));
  EXPECT_TRUE(backward.Contains({253, 180}));
  EXPECT_TRUE(backward.Contains({260, 179}));
  for (auto [x, y] : {std::pair{253, 176}, {260, 176}, {253, 183}, {260, 183}}) {
    EXPECT_FALSE(backward.Contains({x, y})) << "corner " << x << "," << y;
  }
  // The volume knob's circle of diameter 42 is symmetric in its box.
  Region knob = Region::Ellipse(59, 134, 101, 176);
  for (int y = 134; y < 176; ++y) {
    for (int dx = 0; dx < 21; ++dx) {
      // Column 59 + dx mirrors to 100 - dx, the box's last column; the next line mirrors row y to
      // 309 - y, so 134 pairs with 175.
      ASSERT_EQ(knob.Contains({59 + dx, y}), knob.Contains({100 - dx, y})) << dx << "," << y;
      ASSERT_EQ(knob.Contains({59 + dx, y}), knob.Contains({59 + dx, 134 + 175 - y})) << dx << "," << y;
    }
  }
  EXPECT_TRUE(Region::Ellipse(10, 10, 10, 20).Empty());
}

TEST(Region, UnionAndHorizontalOffset) {
  Region r = Region::Rectangle(0, 0, 2, 2);
  r.Unite(Region::Rectangle(10, 10, 12, 12));
  EXPECT_TRUE(r.Contains({1, 1}));
  EXPECT_TRUE(r.Contains({11, 11}));
  EXPECT_FALSE(r.Contains({5, 5}));
  // Both squares shift three left: 10..11 becomes 7..8, so (8, 11) stays inside, and 0..1 becomes
  // -3..-2, so (1, 1) falls out.
  r.OffsetX(-3);
  EXPECT_FALSE(r.Contains({1, 1}));
  EXPECT_TRUE(r.Contains({8, 11}));
  EXPECT_TRUE(r.Contains({-2, 0}));
}

// The clickable region of a window is the union of its controls' hit
// regions, each control keeping its own.
TEST(ControlRegions, AccumulateIntoTheUnionAndAnswerPointTests) {
  const Region about = Region::Rectangle(218, 274, 229, 281);
  const Region backward = Region::Ellipse(253, 176, 261, 184);
  Region clickable;
  clickable.Unite(about);
  EXPECT_EQ(clickable, about) << "on an empty accumulator it gives a copy";
  clickable.Unite(backward);
  EXPECT_TRUE(clickable.Contains({257, 180}));
  EXPECT_TRUE(clickable.Contains({220, 275}));
  EXPECT_FALSE(clickable.Contains({240, 200}));
  EXPECT_EQ(about, Region::Rectangle(218, 274, 229, 281)) << "the control keeps its own region";
  EXPECT_TRUE(about.Contains({228, 280}));
  EXPECT_FALSE(about.Contains({229, 280}));
}

}  // namespace
}  // namespace moxvale::gfx
