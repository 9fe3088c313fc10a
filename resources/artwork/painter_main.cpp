// The artwork painter: paints every image, the hand cursor and the tray icon
// at one scale (1, 2 or 3 device pixels to the logical pixel; 1 unless
// given) and writes them into one directory, where the build embeds them.
//
//   moxvale_painter <output directory> <playlist> [<scale>]

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "art_kit.h"
#include "artwork.h"
#include "gfx/image_codec.h"

namespace {

// Everything, at the current scale.
moxvale::artwork::Artwork PaintAll(const char* playlist) {
  moxvale::artwork::Artwork art;
  moxvale::artwork::PaintPlayer(art);
  moxvale::artwork::PaintSplash(art);
  moxvale::artwork::PaintAbout(art, playlist);
  moxvale::artwork::PaintPointerAndIcon(art);
  return art;
}

// The images whose alpha is a window's shape.
constexpr const char* kWindowShapes[] = {"M_PLAYER.BMP", "S_FLASH.BMP", "S_DARKFLASH.BMP", "S_BACKGROUND.BMP",
                                         "A_ABOUT.BMP"};

bool WriteFile(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return !bytes.empty() && out.good();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view scaleArgument = argc == 4 ? argv[3] : "1";
  if ((argc != 3 && argc != 4) || scaleArgument.size() != 1 || scaleArgument[0] < '1' ||
      scaleArgument[0] > '3') {
    std::fprintf(stderr, "usage: %s <output directory> <playlist> [1|2|3]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const int scale = scaleArgument[0] - '0';
  moxvale::artwork::Artwork art;
  {
    const moxvale::artwork::ScaleScope scope(scale);
    art = PaintAll(argv[2]);
  }
  if (scale > 1) {
    const moxvale::artwork::Artwork one = PaintAll(argv[2]);
    const moxvale::artwork::ScaleScope scope(scale);
    for (const char* name : kWindowShapes) {
      moxvale::artwork::KeepShapeOf(art.images.at(name), one.images.at(name));
    }
  }

  bool ok = true;
  for (const auto& [name, image] : art.images) {
    ok = WriteFile(dir / (name + ".png"), moxvale::gfx::EncodeImage(image)) && ok;
  }
  ok = WriteFile(dir / "HAND.CUR", moxvale::gfx::EncodeCursor(art.cursor)) && ok;
  ok = WriteFile(dir / "101.png", moxvale::gfx::EncodeImage(art.trayIcon)) && ok;
  cairo_debug_reset_static_data();
  FcFini();
  if (!ok) {
    std::fprintf(stderr, "moxvale_painter: could not write the artwork to %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
