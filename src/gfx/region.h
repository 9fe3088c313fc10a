#pragma once

// A set of pixels for hit testing: rectangles and inscribed ellipses, their
// unions, and a horizontal move. Built on pixman's regions, which stay out
// of this header.

#include <memory>

#include "gfx/geometry.h"

struct pixman_region32;

namespace moxvale::gfx {

class Region {
 public:
  // The empty region.
  Region();
  Region(const Region& other);
  Region& operator=(const Region& other);
  Region(Region&& other) noexcept;
  Region& operator=(Region&& other) noexcept;
  ~Region();

  // The pixels x in [left, right), y in [top, bottom).
  static Region Rectangle(int left, int top, int right, int bottom);
  // The ellipse inscribed in the box [left, right) x [top, bottom): every
  // pixel whose centre lies inside the ellipse through the box's edges.
  static Region Ellipse(int left, int top, int right, int bottom);

  // Adds every pixel of `other`.
  void Unite(const Region& other);
  // Moves the region dx pixels to the right (left when negative).
  void OffsetX(int dx);

  // Whether the pixel at `point` belongs to the region.
  bool Contains(Point point) const;
  bool Empty() const;

  // The smallest rectangle holding the region: [left, right) x [top, bottom).
  struct Bounds {
    int left, top, right, bottom;
  };
  Bounds Extents() const;

  friend bool operator==(const Region& a, const Region& b);

 private:
  struct Release {
    void operator()(pixman_region32* region) const;
  };
  // Never null, also after a move.
  std::unique_ptr<pixman_region32, Release> region_;
};

}  // namespace moxvale::gfx
