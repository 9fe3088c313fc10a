// Turns a score into a tracker song in one of the four formats: chooses the
// channels, synthesizes the samples, and writes notes, volumes and effects
// into 64-row patterns.
#pragma once

#include "score.h"
#include "tracker_song.h"

namespace moxvale::collection {

// Levels the loudness loop adjusts: `gain` scales every volume, `drums`
// scales the percussive ones further to keep the peaks down.
struct MixLevels {
  double gain = 1.0;
  double drums = 1.0;
};

TrackerSong ArrangeModule(const Score& score, ModuleFormat format, const std::string& title,
                          const MixLevels& levels);

}  // namespace moxvale::collection
