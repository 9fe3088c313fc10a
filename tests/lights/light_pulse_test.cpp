#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "lights/keyboard_light_pulse.h"

namespace moxvale::lights {
namespace {

// The elements and thresholds are written out here rather than taken from
// the header, so a wrong constant there fails: Num Lock reads element 6
// from 0.07, Caps Lock element 46 from 0.05, Scroll Lock element 115 from
// 0.03 (single precision, at or above; NaN stays dark). A value on a
// neighbouring element lights nothing.
TEST(LightsForFrame, EachLightReadsItsOwnElementFromItsOwnThreshold) {
  struct Case {
    int element;
    float value;
    platform::LightSet lit;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {6, 0.07f, {true, false, false}},
      {6, std::nextafter(0.07f, 0.0f), {}},
      {6, nan, {}},
      {5, 1.0f, {}},
      {7, 1.0f, {}},
      {46, 0.05f, {false, true, false}},
      {46, std::nextafter(0.05f, 0.0f), {}},
      {46, nan, {}},
      {45, 1.0f, {}},
      {47, 1.0f, {}},
      {115, 0.03f, {false, false, true}},
      {115, std::nextafter(0.03f, 0.0f), {}},
      {115, nan, {}},
      {114, 1.0f, {}},
      {116, 1.0f, {}},
  };
  for (const Case& c : cases) {
    std::array<float, playback::kFftBins> frame{};
    frame[static_cast<std::size_t>(c.element)] = c.value;
    const platform::LightSet set = LightsForFrame(frame);
    EXPECT_EQ(set, c.lit) << "element " << c.element << " at " << c.value;
  }
  std::array<float, playback::kFftBins> all{};
  all[6] = 0.07f;
  all[46] = 0.05f;
  all[115] = 0.03f;
  EXPECT_EQ(LightsForFrame(all), (platform::LightSet{true, true, true}));
}

}  // namespace
}  // namespace moxvale::lights
