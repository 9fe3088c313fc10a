#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "lights/keyboard_light_pulse.h"

namespace moxvale::lights {
namespace {

TEST(LightsForFrame, EachLightIsLitFromItsThresholdUpAndDarkBelowItOrOnNaN) {
  struct Light {
    int element;
    float threshold;
    bool platform::LightSet::*flag;
  };
  const Light lights[] = {
      {kNumLockElement, kNumLockThreshold, &platform::LightSet::numLock},
      {kCapsLockElement, kCapsLockThreshold, &platform::LightSet::capsLock},
      {kScrollLockElement, kScrollLockThreshold, &platform::LightSet::scrollLock},
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Light& light : lights) {
    const float justBelow = std::nextafter(light.threshold, 0.0f);
    for (const auto& [value, lit] : {std::pair{light.threshold, true}, std::pair{justBelow, false},
                                     std::pair{10.0f, true}, std::pair{nan, false}}) {
      std::array<float, playback::kFftBins> frame{};
      frame[light.element] = value;
      const platform::LightSet set = LightsForFrame(frame);
      EXPECT_EQ(set.*light.flag, lit) << "element " << light.element << " at " << value;
      // The other lights see only their own elements.
      EXPECT_EQ(set.numLock + set.capsLock + set.scrollLock, lit ? 1 : 0);
    }
  }
}

}  // namespace
}  // namespace moxvale::lights
