// The icon painter: writes the application's icon for the desktop's icon
// theme, a PNG at each size the launcher and menus use and a scalable SVG,
// in the layout of the hicolor theme.
//
//   moxvale_icon_painter <output directory>

#include <cairo-svg.h>
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "artwork.h"

namespace {

constexpr const char* kIconName = "moxvale2";
constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int kScalableSize = 256;

bool WritePng(moxvale::gfx::Bitmap& image, const std::filesystem::path& path) {
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(image.pixels().data()),
                                          CAIRO_FORMAT_ARGB32, image.width(), image.height(), image.stride());
  // cairo stores PNG samples straight, as every reader expects them.
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

bool WriteSvg(const std::filesystem::path& path) {
  cairo_surface_t* surface = cairo_svg_surface_create(path.c_str(), kScalableSize, kScalableSize);
  cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
  cairo_t* cr = cairo_create(surface);
  moxvale::artwork::PaintAppBadge(cr, kScalableSize, true);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = std::filesystem::path(argv[1]) / "hicolor";
  bool ok = true;
  for (const int size : kSizes) {
    const std::string box = std::to_string(size) + "x" + std::to_string(size);
    const auto dir = root / box / "apps";
    std::filesystem::create_directories(dir);
    moxvale::gfx::Bitmap image = moxvale::artwork::AppBadge(size);
    ok = WritePng(image, dir / (std::string(kIconName) + ".png")) && ok;
  }
  const auto scalable = root / "scalable" / "apps";
  std::filesystem::create_directories(scalable);
  ok = WriteSvg(scalable / (std::string(kIconName) + ".svg")) && ok;
  cairo_debug_reset_static_data();
  if (!ok) {
    std::fprintf(stderr, "moxvale_icon_painter: could not write the icons to %s\n", root.c_str());
    return 1;
  }
  return 0;
}
