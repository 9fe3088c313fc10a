// The credits' rows: one seamless 226-row slice of the looped image, moved
// by the scroll and by drags, wrapping at both ends.

#include <gtest/gtest.h>

#include "about/credits_view.h"

namespace moxvale::about {
namespace {

constexpr int kHeight = 1500;
constexpr int kView = 226;

using Slice = CreditsScroll::Slice;

std::vector<Slice> Visible(const CreditsScroll& scroll) {
  const CreditsScroll::Slices visible = scroll.Visible();
  return {visible.slices.begin(), visible.slices.begin() + static_cast<std::ptrdiff_t>(visible.count)};
}

TEST(CreditsScroll, TheViewIsAlwaysOneSeamlessSliceOfTheLoop) {
  CreditsScroll scroll(kHeight, kView);
  for (int step = 0; step < 2 * kHeight; ++step) {
    // Row r of the view shows image row (top + r) mod H, whatever the
    // split.
    int viewRow = 0;
    for (const Slice& slice : Visible(scroll)) {
      ASSERT_EQ(slice.viewTop, viewRow);
      ASSERT_EQ(slice.sourceTop, (scroll.topRow() + viewRow) % kHeight);
      ASSERT_LE(slice.sourceTop + slice.height, kHeight);
      viewRow += slice.height;
    }
    ASSERT_EQ(viewRow, kView) << "top row " << scroll.topRow();
    ASSERT_EQ(scroll.bottomRow(), (scroll.topRow() + kView - 1) % kHeight);
    scroll.Step();
  }
}

TEST(CreditsScroll, WrapsAtTheEndOfTheImageAndDragsPastItsStartBothWays) {
  CreditsScroll scroll(kHeight, kView);
  EXPECT_EQ(Visible(scroll), (std::vector<Slice>{{0, kView, 0}}));
  for (int i = 0; i < kHeight - kView + 1; ++i) {
    scroll.Step();
  }
  EXPECT_EQ(scroll.topRow(), 1275);
  EXPECT_EQ(scroll.bottomRow(), 0);
  EXPECT_EQ(Visible(scroll), (std::vector<Slice>{{1275, 225, 0}, {0, 1, 225}}));
  for (int i = 0; i < kView - 1; ++i) {
    scroll.Step();
  }
  EXPECT_EQ(scroll.topRow(), 0);

  // The pointer moves down by 1: row 1499 comes above row 0.
  scroll.BeginDrag(100);
  scroll.DragTo(101);
  EXPECT_EQ(scroll.topRow(), 1499);
  EXPECT_EQ(Visible(scroll), (std::vector<Slice>{{1499, 1, 0}, {0, 225, 1}}));
  scroll.DragTo(100 - 3 * kHeight - 7);  // far up: three laps and 7 rows on
  EXPECT_EQ(scroll.topRow(), 7);
  scroll.EndDrag();
  scroll.DragTo(0);  // no longer dragging
  EXPECT_EQ(scroll.topRow(), 7);
}

TEST(CreditsScroll, WithoutAnImageNothingShowsAndNothingMoves) {
  CreditsScroll scroll(0, kView);
  scroll.Step();
  scroll.BeginDrag(0);
  scroll.DragTo(50);
  EXPECT_EQ(scroll.topRow(), 0);
  EXPECT_TRUE(Visible(scroll).empty());
}

}  // namespace
}  // namespace moxvale::about
