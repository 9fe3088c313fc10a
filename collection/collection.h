// The demo collection as files: the playlist text and the two files of each
// piece, with their paths as the playlist names them.
#pragma once

#include <filesystem>
#include <string>

#include "pieces.h"

namespace moxvale::collection {

// Paths relative to the collection's folder, with '\' as the playlist writes
// them (the player turns them into '/').
std::string RemakePath(const PieceBrief& piece, int number);
std::string OriginalPath(const PieceBrief& piece, int number);

// The extended playlist: "#EXTM3U", 15 remakes then 15 originals, CR LF
// between lines and none after the last.
std::string CollectionPlaylist();

struct BuildOptions {
  std::filesystem::path out;  // gets Remakes/ and Originals/
  int jobs = 2;
  int only = 0;  // 1..15: write that piece's two files alone
  bool verbose = true;
};

// Composes and writes all 30 files. Throws when a file misses its duration
// or level.
void BuildCollection(const BuildOptions& options);

}  // namespace moxvale::collection
