// The composer: turns a piece's musical choices into a score of its original
// (the tracker module) or of its remake (a longer, richer arrangement of the
// same themes).
#pragma once

#include "pieces.h"
#include "score.h"

namespace moxvale::collection {

enum class Version { Original, Remake };

Score Compose(const PieceBrief& brief, Version version);

}  // namespace moxvale::collection
