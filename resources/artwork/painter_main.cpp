// The artwork painter: paints every image, the hand cursor and the tray icon
// and writes them into one directory, where the build embeds them.
//
//   moxvale_painter <output directory> <playlist>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "artwork.h"
#include "gfx/image_codec.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return !bytes.empty() && out.good();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <output directory> <playlist>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  moxvale::artwork::Artwork art;
  moxvale::artwork::PaintPlayer(art);
  moxvale::artwork::PaintSplash(art);
  moxvale::artwork::PaintAbout(art, argv[2]);
  moxvale::artwork::PaintPointerAndIcon(art);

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
