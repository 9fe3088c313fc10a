#include "gfx/draw.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "gfx/pixel_views.h"

namespace moxvale::gfx {
namespace {

struct Span {
  int dx, dy, sx, sy, width, height;
};

// The part of a rectangle transfer that lies inside both bitmaps.
std::optional<Span> Clip(const Bitmap& dst, const Bitmap& src, Span s) {
  auto trim = [](int& d, int& sPos, int& size, int dLimit, int sLimit) {
    int shift = std::max({0, -d, -sPos});
    d += shift;
    sPos += shift;
    size -= shift;
    size = std::min({size, dLimit - d, sLimit - sPos});
  };
  trim(s.dx, s.sx, s.width, dst.width(), src.width());
  trim(s.dy, s.sy, s.height, dst.height(), src.height());
  if (s.width <= 0 || s.height <= 0) {
    return std::nullopt;
  }
  return s;
}

void Composite(pixman_op_t op, Bitmap& dst, const Bitmap& src, pixman_image_t* mask, const Span& s) {
  auto dstImage = detail::PixmanView(dst);
  auto srcImage = detail::PixmanView(src);
  pixman_image_composite32(op, srcImage.get(), mask, dstImage.get(), s.sx, s.sy, 0, 0, s.dx, s.dy, s.width,
                           s.height);
}

}  // namespace

void CopyRect(Bitmap& dst, int dx, int dy, const Bitmap& src, int sx, int sy, int width, int height) {
  auto span = Clip(dst, src, {dx, dy, sx, sy, width, height});
  if (!span) {
    return;
  }
  Composite(PIXMAN_OP_SRC, dst, src, nullptr, *span);
}

void CopyImage(Bitmap& dst, int dx, int dy, const Bitmap& src) {
  CopyRect(dst, dx, dy, src, 0, 0, src.width(), src.height());
}

void BlendRect(Bitmap& dst, int dx, int dy, const Bitmap& src, int sx, int sy, int width, int height,
               std::uint8_t constantAlpha) {
  auto span = Clip(dst, src, {dx, dy, sx, sy, width, height});
  if (!span || constantAlpha == 0) {
    return;
  }
  if (constantAlpha == 255) {
    Composite(PIXMAN_OP_OVER, dst, src, nullptr, *span);
    return;
  }
  pixman_color_t colour{0, 0, 0, static_cast<std::uint16_t>(constantAlpha * 257)};
  detail::PixmanImage mask(pixman_image_create_solid_fill(&colour));
  Composite(PIXMAN_OP_OVER, dst, src, mask.get(), *span);
}

void BlendImage(Bitmap& dst, int dx, int dy, const Bitmap& src, std::uint8_t constantAlpha) {
  BlendRect(dst, dx, dy, src, 0, 0, src.width(), src.height(), constantAlpha);
}

void CopyMasked(Bitmap& dst, int dx, int dy, const Bitmap& src, const Bitmap& mask) {
  auto span = Clip(dst, src, {dx, dy, 0, 0, mask.width(), mask.height()});
  if (!span) {
    return;
  }
  for (int y = 0; y < span->height; ++y) {
    const std::uint32_t* m = mask.row(span->sy + y) + span->sx;
    const std::uint32_t* s = src.row(span->sy + y) + span->sx;
    std::uint32_t* d = dst.row(span->dy + y) + span->dx;
    for (int x = 0; x < span->width; ++x) {
      if (MaskIsWhite(m[x])) {
        d[x] = s[x];
      }
    }
  }
}

void ClearWedge(Bitmap& bitmap, Point centre, double radius, double startDegrees, double sweepDegrees) {
  if (bitmap.empty()) {
    return;
  }
  auto surface = detail::CairoView(bitmap);
  detail::Cairo cr(cairo_create(surface.get()));
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
  cairo_set_line_width(cr.get(), 1.0);
  // Integer coordinates name pixels; their centres lie half a pixel in.
  const double cx = centre.x + 0.5;
  const double cy = centre.y + 0.5;
  // The screen's y axis points down, so a counter-clockwise angle on the
  // screen is a negative angle for cairo.
  const double start = -startDegrees * std::numbers::pi / 180.0;
  const double end = -(startDegrees + sweepDegrees) * std::numbers::pi / 180.0;
  cairo_move_to(cr.get(), cx, cy);
  if (sweepDegrees >= 0) {
    cairo_arc_negative(cr.get(), cx, cy, radius, start, end);
  } else {
    cairo_arc(cr.get(), cx, cy, radius, start, end);
  }
  cairo_close_path(cr.get());
  cairo_fill_preserve(cr.get());
  cairo_stroke(cr.get());
  cairo_surface_flush(surface.get());
}

}  // namespace moxvale::gfx
