// The intro's timeline on the ticks that tell: where each layer starts,
// peaks and ends.

#include <gtest/gtest.h>

#include "splash/splash_timeline.h"

namespace moxvale::splash {
namespace {

TEST(SplashTimeline, TellingTicksGiveEveryLayersAlpha) {
  struct Case {
    int tick;
    LayerAlphas alphas;  // tracker, flash, glow, cells, shadow, analyzer, name
  };
  const Case cases[] = {
      {1, {0, 254, 0, 0, 0, 0, 255}},        {44, {172, 168, 0, 0, 0, 0, 255}},
      {45, {176, 166, 6, 0, 0, 0, 255}},     {52, {204, 152, 47, 0, 0, 0, 255}},
      {55, {216, 146, 47, 6, 0, 0, 255}},    {64, {252, 128, 47, 60, 0, 0, 255}},
      {65, {252, 126, 47, 66, 0, 0, 255}},   {96, {128, 64, 47, 252, 0, 0, 255}},
      {97, {124, 62, 47, 255, 0, 0, 255}},   {112, {64, 32, 47, 255, 112, 0, 255}},
      {127, {4, 2, 47, 255, 112, 240, 255}}, {128, {0, 0, 47, 255, 112, 255, 255}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LayerAlphasAt(c.tick), c.alphas) << "tick " << c.tick;
  }
}

}  // namespace
}  // namespace moxvale::splash
