/*
 * Keeps a pixman region on the heap behind a unique_ptr whose deleter finalizes and frees it, so
 * every Region, moved-from ones included, owns an initialized region. Rectangle and Ellipse build
 * shapes; Unite, OffsetX and the queries hand straight to pixman's region calls.
 */
#include "gfx/region.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace moxvale::gfx {

// Finalizes first so pixman frees any rectangle storage the region holds, then frees the struct
// the constructor allocated.
void Region::Release::operator()(pixman_region32* region) const {
  pixman_region32_fini(region);
  delete region;
}

Region::Region() : region_(new pixman_region32_t) {
  pixman_region32_init(region_.get());
}

Region::Region(const Region& other) : Region() {
  pixman_region32_copy(region_.get(), other.region_.get());
}

Region& Region::operator=(const Region& other) {
  if (this != &other) {
    pixman_region32_copy(region_.get(), other.region_.get());
  }
  return *this;
}

// The moved-from region is left empty.
Region::Region(Region&& other) noexcept : Region() {
  // The delegated constructor made an empty region, and the swap hands it to `other`, so its
  // pointer stays non-null.
  std::swap(region_, other.region_);
}

Region& Region::operator=(Region&& other) noexcept {
  // Swaps rather than frees: `other` takes this region's old contents and frees them in its own
  // destructor.
  std::swap(region_, other.region_);
  return *this;
}

Region::~Region() = default;

Region Region::Rectangle(int left, int top, int right, int bottom) {
  Region r;
  // A zero-width or inverted box, such as left 5 and right 5, stays empty instead of a negative
  // size being cast to unsigned.
  if (right > left && bottom > top) {
    pixman_region32_init_rect(r.region_.get(), left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top));
  }
  return r;
}

Region Region::Ellipse(int left, int top, int right, int bottom) {
  Region r;
  if (right <= left || bottom <= top) {
    return r;
  }
  const double cx = (left + right) / 2.0;
  const double cy = (top + bottom) / 2.0;
  const double a = (right - left) / 2.0;
  const double b = (bottom - top) / 2.0;
  std::vector<pixman_box32_t> rows;
  // Each row becomes one box one pixel high. For the box 0..4 x 0..4 (cx 2, a 2, b 2), row 0 has v
  // -0.75 and halfWidth about 1.32, giving x0 1 and x1 3. Row 1 has halfWidth about 1.94, giving
  // x0 0 and x1 4.
  for (int y = top; y < bottom; ++y) {
    const double v = (y + 0.5 - cy) / b;
    const double halfWidth = a * std::sqrt(std::max(0.0, 1.0 - v * v));
    // Pixels x whose centre x + 0.5 lies within halfWidth of cx.
    const int x0 = static_cast<int>(std::ceil(cx - halfWidth - 0.5));
    const int x1 = static_cast<int>(std::floor(cx + halfWidth - 0.5)) + 1;
    if (x1 > x0) {
      rows.push_back({x0, y, x1, y + 1});
    }
  }
  // The constructor's region is finalized before it is initialized again, so nothing it held is
  // lost.
  pixman_region32_fini(r.region_.get());
  pixman_region32_init_rects(r.region_.get(), rows.data(), static_cast<int>(rows.size()));
  return r;
}

void Region::Unite(const Region& other) {
  pixman_region32_union(region_.get(), region_.get(), other.region_.get());
}

void Region::OffsetX(int dx) {
  pixman_region32_translate(region_.get(), dx, 0);
}

bool Region::Contains(Point point) const {
  return pixman_region32_contains_point(region_.get(), point.x, point.y, nullptr) != 0;
}

// pixman answers "not empty", so the test is inverted.
bool Region::Empty() const {
  return pixman_region32_not_empty(region_.get()) == 0;
}

Region::Bounds Region::Extents() const {
  const pixman_box32_t* box = pixman_region32_extents(region_.get());
  return {box->x1, box->y1, box->x2, box->y2};
}

bool operator==(const Region& a, const Region& b) {
  return pixman_region32_equal(a.region_.get(), b.region_.get()) != 0;
}

}  // namespace moxvale::gfx
