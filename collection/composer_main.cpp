// moxvale_composer: writes the demo collection.
//   moxvale_composer <collection folder> <playlist file> [jobs] [piece]
// The folder receives Remakes/ and Originals/; the playlist file receives the
// playlist text the player embeds. With a piece number (1..15), only that
// piece's two files are written, for listening while composing.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>

#include "collection.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <collection folder> <playlist file> [jobs] [piece]\n", argv[0]);
    return 2;
  }
  try {
    moxvale::collection::BuildOptions options;
    options.out = argv[1];
    options.jobs = argc > 3 ? std::atoi(argv[3]) : 2;
    options.only = argc > 4 ? std::atoi(argv[4]) : 0;
    moxvale::collection::BuildCollection(options);
    if (options.only != 0)
      return 0;
    std::ofstream(argv[2], std::ios::binary) << moxvale::collection::CollectionPlaylist();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "moxvale_composer: %s\n", e.what());
    return 1;
  }
  return 0;
}
