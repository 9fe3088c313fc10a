/*
 * Keeps the credits view's first and last image rows wrapped into the image's height and turns
 * them into what gets drawn. Step and both drag calls move the two rows by the same amount through
 * ShowFrom, which wraps each one. Visible splits the pair into one run of rows, or two where the
 * view crosses the image's last row. CreditsView::Draw first puts back the saved panel, then
 * blends each run into kBox. DragTo moves nothing until BeginDrag has been called.
 */
#include "about/credits_view.h"

#include <utility>

#include "gfx/draw.h"
#include "ui/window.h"

namespace moxvale::about {

// imageHeight_ is declared before bottomRow_, so Wrap already sees the period; topRow_ starts at
// 0.
CreditsScroll::CreditsScroll(int imageHeight, int viewHeight)
    : imageHeight_(imageHeight), bottomRow_(Wrap(viewHeight - 1)) {}

int CreditsScroll::Wrap(int row) const {
  if (imageHeight_ <= 0) {
    return 0;  // no image: nothing moves
  }
  // C++ `%` keeps the sign of `row`, so a negative row is shifted up by one period: with height
  // 1000, -3 gives -3, then 997.
  const int wrapped = row % imageHeight_;
  return wrapped < 0 ? wrapped + imageHeight_ : wrapped;
}

void CreditsScroll::ShowFrom(int top, int bottom) {
  topRow_ = Wrap(top);
  bottomRow_ = Wrap(bottom);
}

void CreditsScroll::Step() {
  ShowFrom(topRow_ + 1, bottomRow_ + 1);
}

void CreditsScroll::BeginDrag(int y) {
  dragging_ = true;
  dragStartY_ = y;
  dragTopRow_ = topRow_;
  dragBottomRow_ = bottomRow_;
}

void CreditsScroll::DragTo(int y) {
  if (dragging_) {
    // Moving the pointer up shows rows further down: with a drag begun at y 300 with top row 10, y
    // 280 gives top row 30.
    ShowFrom(dragTopRow_ + dragStartY_ - y, dragBottomRow_ + dragStartY_ - y);
  }
}

CreditsScroll::Slices CreditsScroll::Visible() const {
  if (imageHeight_ <= 0) {
    return {};
  }
  if (topRow_ <= bottomRow_) {
    return {{{{topRow_, bottomRow_ - topRow_ + 1, 0}}}, 1};
  }
  // With height 1000, top 900 and bottom 125, the first run is rows 900 to 999 (100 rows) at view
  // row 0, and the second is rows 0 to 125 (126 rows) at view row 100.
  const int firstHeight = imageHeight_ - topRow_;
  return {{{{topRow_, firstHeight, 0}, {0, bottomRow_ + 1, firstHeight}}}, 2};
}

CreditsView::CreditsView(gfx::Bitmap& target, gfx::BitmapInfo content)
    : target_(target),
      content_(std::move(content)),
      background_(gfx::CopyRectToBitmap(target, kBox)),
      hitRegion_(gfx::Region::Rectangle(kBox.x, kBox.y, kBox.right() - 1, kBox.bottom() - 1)),
      scroll_(content_.height, kBox.height) {}

void CreditsView::Draw() {
  // Restoring the saved panel first keeps the blended pixels of earlier frames from piling up.
  gfx::CopyImage(target_, kBox.topLeft(), *background_.bitmap);
  if (content_.bitmap == nullptr) {
    return;
  }
  const CreditsScroll::Slices visible = scroll_.Visible();
  for (std::size_t i = 0; i < visible.count; ++i) {
    const CreditsScroll::Slice& slice = visible.slices[i];
    gfx::BlendRect(target_, {kBox.x, kBox.y + slice.viewTop}, *content_.bitmap,
                   {0, slice.sourceTop, kBox.width, slice.height}, ui::kOpaque);
  }
}

}  // namespace moxvale::about
