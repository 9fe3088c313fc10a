// The fifteen pieces of the demo collection: names, format, and the musical
// choices the composer works from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harmony.h"
#include "score.h"
#include "tracker_song.h"

namespace moxvale::collection {

enum class Style {
  SynthPop,
  Acid,
  Chiptune,
  Downtempo,
  Italo,
  DrumAndBass,
  Ambient,
  Ballad,
  Funk,
  House,
  Electro,
  Trance,
  Breakbeat
};

// One stretch of a piece with its own key, style and chords. Most pieces have
// one movement; a suite has several.
struct Movement {
  Style style;
  int tonic;                       // pitch class, 0 = C
  bool minor;                      // the key's tonic chord and scale: minor or major
  std::vector<std::string> verse;  // chords as Roman numerals, one a bar ("ii7 V7": two in the bar)
  std::vector<std::string> chorus;
  std::vector<std::string> bridge;
  int share = 1;              // relative length among the movements
  Mode mode = Mode::Natural;  // the scale's colour
  int bridgeKey = 0;          // semitones the bridge moves away from the key
};

struct PieceBrief {
  std::string title;
  std::string author;
  std::string remaker;
  ModuleFormat format;
  std::string extension;
  int tempo;          // BPM
  int remakeTempo;    // BPM of the remake
  int moduleSeconds;  // whole seconds the module plays
  int remakeSeconds;  // whole seconds the remake plays
  uint32_t seed;
  Palette palette;
  std::vector<Movement> movements;
  int form = 0;  // which of the composer's form plans the first movement follows
};

const std::vector<PieceBrief>& CollectionPieces();

}  // namespace moxvale::collection
