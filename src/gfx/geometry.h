#pragma once

// The one point and rectangle of the program, shared by the drawing
// operations, the desktop seam and the windows. Pixels are named by their
// top-left corner; a rectangle holds the pixels x in [x, x + width) and
// y in [y, y + height).

#include <algorithm>

namespace moxvale::gfx {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  // The rectangle of the pixels x in [left, right), y in [top, bottom).
  static constexpr Rect FromEdges(int left, int top, int right, int bottom) {
    return {left, top, right - left, bottom - top};
  }

  constexpr int right() const { return x + width; }
  constexpr int bottom() const { return y + height; }
  constexpr Point topLeft() const { return {x, y}; }
  constexpr bool Empty() const { return width <= 0 || height <= 0; }
  constexpr bool Contains(Point p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The pixels both rectangles hold; empty (all zero) when they do not meet.
constexpr Rect Intersection(Rect a, Rect b) {
  const int left = std::max(a.x, b.x);
  const int top = std::max(a.y, b.y);
  const int right = std::min(a.right(), b.right());
  const int bottom = std::min(a.bottom(), b.bottom());
  if (right <= left || bottom <= top) {
    return {};
  }
  return Rect::FromEdges(left, top, right, bottom);
}

// The smallest rectangle holding both; an empty one adds nothing.
constexpr Rect Union(Rect a, Rect b) {
  if (a.Empty()) {
    return b;
  }
  if (b.Empty()) {
    return a;
  }
  return Rect::FromEdges(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.right(), b.right()),
                         std::max(a.bottom(), b.bottom()));
}

}  // namespace moxvale::gfx
