// Synthesis of the samples that tracker modules play: drums as one-shots,
// tuned instruments as looped band-limited waveforms with a baked attack.
#pragma once

#include <cstdint>

#include "score.h"
#include "tracker_song.h"

namespace moxvale::collection {

// A sample for `role` that sounds MIDI pitch `baseMidi` when played at `rate`.
// Drums ignore `baseMidi`; `seed` is the piece's: its kit and its tones. `bakedEnvelope` shapes the attack
// and decay into the data for formats without volume envelopes; `wordAligned` keeps loops on even sample
// positions, as ProTracker counts them in words. `semitonesAbove` is how far above `baseMidi` the sample is
// played at most: its harmonics stop where they would pass the output's Nyquist there.
Sample SynthesizeSample(Role role, const Palette& palette, int rate, int baseMidi, bool bakedEnvelope,
                        bool wordAligned, uint64_t seed, int semitonesAbove = 0);

}  // namespace moxvale::collection
