#include "splash/splash_timeline.h"

#include <algorithm>

namespace moxvale::splash {

namespace {

// A rising ramp that starts drawing once it is above 0 and stops at `top`.
std::uint8_t Ramp(int value, int top) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, top));
}

}  // namespace

LayerAlphas LayerAlphasAt(int n) {
  // The tracker screen rises to 252 on ticks 64 and 65 and sinks again.
  const int tracker = n <= 64 ? 4 * (n - 1) : 4 * (128 - n);
  const bool analyzerShown = n >= 112;
  return {
      Ramp(tracker, 255),
      Ramp(2 * (128 - n), 255),
      Ramp(6 * n - 264, 47),   // the glow under the cells, from tick 45
      Ramp(6 * n - 324, 255),  // the cells, from tick 55
      static_cast<std::uint8_t>(analyzerShown ? 112 : 0),
      analyzerShown ? Ramp(16 * (n - 112), 255) : std::uint8_t{0},
      255,
  };
}

}  // namespace moxvale::splash
