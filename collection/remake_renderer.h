// Renders a remake's score to audio with synthesis of our own: band-limited
// oscillators, envelopes and filters for the voices, a ping-pong delay, a
// reverb and ducking under the kick.
#pragma once

#include <cstdint>
#include <vector>

#include "score.h"

namespace moxvale::collection {

inline constexpr int kRemakeRate = 44100;

// Interleaved stereo, `frames` frames long; the score's rows fit inside.
std::vector<float> RenderRemake(const Score& score, int frames, uint64_t seed);

}  // namespace moxvale::collection
