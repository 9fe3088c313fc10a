#pragma once

// The credits of the about window: a tall image seen through a view of 226
// rows that scrolls down the image one row a step and starts over at its
// end, as one seamless loop, and that the pointer can drag up and down.

#include <array>
#include <cstddef>

#include "gfx/bitmap.h"
#include "gfx/bitmap_store.h"
#include "gfx/geometry.h"
#include "gfx/region.h"

namespace moxvale::about {

// Which rows of the image the view shows, as a pure value.
class CreditsScroll {
 public:
  // `imageHeight` rows of credits (the loop's period) through a view of
  // `viewHeight` rows; the view starts at the top of the image.
  CreditsScroll(int imageHeight, int viewHeight);

  // The rows on the view's first and last lines.
  int topRow() const { return topRow_; }
  int bottomRow() const { return bottomRow_; }
  bool dragging() const { return dragging_; }

  // One row further down the image.
  void Step();
  // A drag from pointer y `y`; moving the pointer up by d shows the rows d
  // further down.
  void BeginDrag(int y);
  void DragTo(int y);
  void EndDrag() { dragging_ = false; }

  // A run of image rows and where it lands in the view.
  struct Slice {
    int sourceTop = 0;
    int height = 0;
    int viewTop = 0;
    friend bool operator==(const Slice&, const Slice&) = default;
  };
  // The view top to bottom: one slice, or two where it wraps past the
  // image's last row to its first.
  struct Slices {
    std::array<Slice, 2> slices{};
    std::size_t count = 0;
  };
  Slices Visible() const;

 private:
  int Wrap(int row) const;
  void ShowFrom(int top, int bottom);

  int imageHeight_;
  int topRow_ = 0;
  int bottomRow_;
  bool dragging_ = false;
  int dragStartY_ = 0;
  int dragTopRow_ = 0;
  int dragBottomRow_ = 0;
};

// The credits drawn into a window's back buffer: the saved panel under the
// view, then the visible slices of the image.
class CreditsView {
 public:
  static constexpr gfx::Rect kBox{9, 25, 354, 226};

  // Saves the back buffer under the view; draws nothing yet.
  CreditsView(gfx::Bitmap& target, gfx::BitmapInfo content);

  // The pixels that take presses and drags: x 9 to 361, y 25 to 249.
  const gfx::Region& hitRegion() const { return hitRegion_; }
  bool Contains(gfx::Point point) const { return hitRegion_.Contains(point); }
  CreditsScroll& scroll() { return scroll_; }
  const CreditsScroll& scroll() const { return scroll_; }

  // Redraws the view for the scroll's rows; the caller presents kBox.
  void Draw();

 private:
  gfx::Bitmap& target_;
  gfx::BitmapInfo content_;
  gfx::BitmapInfo background_;
  gfx::Region hitRegion_;
  CreditsScroll scroll_;
};

}  // namespace moxvale::about
