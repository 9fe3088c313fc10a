// Synthesis of the samples that tracker modules play: drums as one-shots,
// tuned instruments as looped band-limited waveforms with a baked attack.
#pragma once

#include <cstdint>

#include "score.h"
#include "tracker_song.h"

namespace moxvale::collection {

// A sample for `role` that sounds MIDI pitch `baseMidi` when played at `rate`.
// Drums ignore `baseMidi`. `bakedEnvelope` shapes the attack and decay into
// the data for formats without volume envelopes; `wordAligned` keeps loops
// on even sample positions, as ProTracker counts them in words.
Sample SynthesizeSample(Role role, const Palette& palette, int rate, int baseMidi, bool bakedEnvelope,
                        bool wordAligned, uint64_t seed);

}  // namespace moxvale::collection
