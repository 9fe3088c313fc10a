// A small seeded generator (SplitMix64). The collection must come out the same
// byte for byte on every run and every standard library, so the composer draws
// from this rather than from <random>'s distributions.
#pragma once

#include <cstdint>

namespace moxvale::collection {

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double Real() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  // Uniform in [-1, 1).
  float Signed() { return static_cast<float>(Real() * 2.0 - 1.0); }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  bool Chance(double p) { return Real() < p; }

 private:
  uint64_t state_;
};

// A seed for one named purpose within a piece, so that each stream of choices
// (a motif, a riff) stays the same however the rest of the piece changes.
inline uint64_t SubSeed(uint64_t seed, uint64_t purpose) {
  Rng r(seed * 0x100000001B3ULL ^ purpose);
  return r.Next();
}

}  // namespace moxvale::collection
