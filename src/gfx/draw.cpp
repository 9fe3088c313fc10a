#include "gfx/draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "gfx/cairo_handles.h"
#include "gfx/pixel_views.h"

namespace moxvale::gfx {
namespace {

struct Span {
  int dx, dy, sx, sy, width, height;
};

// A transfer of the logical rectangle `from` of `src` to `to` in `dst`, in
// device pixels.
Span DeviceSpan(const Bitmap& dst, Point to, const Bitmap& src, Rect from) {
  const int d = dst.scale();
  const int s = src.scale();
  return {to.x * d, to.y * d, from.x * s, from.y * s, from.width * s, from.height * s};
}

// The whole of `src` (every device pixel, whatever its scale) to `to`.
Span WholeImageSpan(const Bitmap& dst, Point to, const Bitmap& src) {
  return {to.x * dst.scale(), to.y * dst.scale(), 0, 0, src.width(), src.height()};
}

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

// pixman's arithmetic on two channels at once (red and blue, or alpha and
// green, in the low bytes of two 16-bit halves): each times a / 255,
// rounded.
constexpr std::uint32_t kPairMask = 0x00FF00FF;
constexpr std::uint32_t MultiplyPair(std::uint32_t pair, std::uint32_t a) {
  const std::uint32_t t = pair * a + 0x00800080;
  return ((t + ((t >> 8) & kPairMask)) >> 8) & kPairMask;
}
// Sum of two pairs, each half saturated at 255.
constexpr std::uint32_t AddPair(std::uint32_t x, std::uint32_t y) {
  std::uint32_t t = x + y;
  t |= 0x10000100 - ((t >> 8) & kPairMask);
  return t & kPairMask;
}

// Source-over with a constant alpha in exactly pixman's arithmetic, for
// rectangles so small that setting up pixman's images would cost more than
// the blend: the source scaled by C, then the destination scaled by what is
// left of the alpha and added with saturation.
void BlendSmall(Bitmap& dst, const Bitmap& src, std::uint32_t constantAlpha, const Span& s) {
  for (int y = 0; y < s.height; ++y) {
    const std::uint32_t* from = src.row(s.sy + y) + s.sx;
    std::uint32_t* to = dst.row(s.dy + y) + s.dx;
    for (int x = 0; x < s.width; ++x) {
      // An opaque pixel at full strength simply replaces the destination.
      if (constantAlpha == 255 && from[x] >= 0xFF000000u) {
        to[x] = from[x];
        continue;
      }
      std::uint32_t rb = from[x] & kPairMask;
      std::uint32_t ag = (from[x] >> 8) & kPairMask;
      if (constantAlpha != 255) {
        rb = MultiplyPair(rb, constantAlpha);
        ag = MultiplyPair(ag, constantAlpha);
      }
      const std::uint32_t rest = 255 - (ag >> 16);
      const std::uint32_t d = to[x];
      to[x] = AddPair(MultiplyPair(d & kPairMask, rest), rb) |
              (AddPair(MultiplyPair((d >> 8) & kPairMask, rest), ag) << 8);
    }
  }
}

// Below this many pixels a blend runs in BlendSmall.
constexpr int kSmallBlend = 64;

void Composite(pixman_op_t op, Bitmap& dst, const Bitmap& src, pixman_image_t* mask, const Span& s) {
  auto dstImage = detail::PixmanView(dst);
  auto srcImage = detail::PixmanView(src);
  pixman_image_composite32(op, srcImage.get(), mask, dstImage.get(), s.sx, s.sy, 0, 0, s.dx, s.dy, s.width,
                           s.height);
}

// The solid masks of the 256 constant alphas, made once and shared: a blend
// then costs no allocation beyond the two image headers. pixman settles an
// image's internal flags on its first use; each mask has that use here, so
// later blends only read it.
pixman_image_t* ConstantMask(std::uint8_t alpha) {
  static const auto masks = [] {
    std::array<detail::PixmanImage, 256> all;
    std::uint32_t scratchPixel = 0;
    detail::PixmanImage scratch(pixman_image_create_bits(PIXMAN_a8r8g8b8, 1, 1, &scratchPixel, 4));
    for (std::size_t a = 0; a < all.size(); ++a) {
      pixman_color_t colour{0, 0, 0, static_cast<std::uint16_t>(a * 257)};
      all[a].reset(pixman_image_create_solid_fill(&colour));
      pixman_image_composite32(PIXMAN_OP_OVER, scratch.get(), all[a].get(), scratch.get(), 0, 0, 0, 0, 0, 0,
                               1, 1);
    }
    return all;
  }();
  return masks[alpha].get();
}

void CopySpan(Bitmap& dst, const Bitmap& src, Span device) {
  auto span = Clip(dst, src, device);
  if (!span) {
    return;
  }
  for (int y = 0; y < span->height; ++y) {
    std::copy_n(src.row(span->sy + y) + span->sx, span->width, dst.row(span->dy + y) + span->dx);
  }
}

void BlendSpan(Bitmap& dst, const Bitmap& src, Span device, std::uint8_t constantAlpha) {
  auto span = Clip(dst, src, device);
  if (!span || constantAlpha == 0) {
    return;
  }
  if (span->width * span->height <= kSmallBlend) {
    BlendSmall(dst, src, constantAlpha, *span);
    return;
  }
  if (constantAlpha == 255) {
    Composite(PIXMAN_OP_OVER, dst, src, nullptr, *span);
    return;
  }
  Composite(PIXMAN_OP_OVER, dst, src, ConstantMask(constantAlpha), *span);
}

}  // namespace

void CopyRect(Bitmap& dst, Point to, const Bitmap& src, Rect from) {
  CopySpan(dst, src, DeviceSpan(dst, to, src, from));
}

void CopyImage(Bitmap& dst, Point to, const Bitmap& src) {
  CopySpan(dst, src, WholeImageSpan(dst, to, src));
}

void BlendRect(Bitmap& dst, Point to, const Bitmap& src, Rect from, std::uint8_t constantAlpha) {
  BlendSpan(dst, src, DeviceSpan(dst, to, src, from), constantAlpha);
}

void BlendImage(Bitmap& dst, Point to, const Bitmap& src, std::uint8_t constantAlpha) {
  BlendSpan(dst, src, WholeImageSpan(dst, to, src), constantAlpha);
}

void CopyMasked(Bitmap& dst, Point to, const Bitmap& src, const Bitmap& mask) {
  auto span = Clip(dst, src, WholeImageSpan(dst, to, mask));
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
  auto surface = CairoView(bitmap);
  CairoContext cr(cairo_create(surface.get()));
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
  // Drawn in logical pixels: the outline is one logical pixel wide.
  cairo_scale(cr.get(), bitmap.scale(), bitmap.scale());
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
