// Where the credits window opens, beside or over the player window.

#include <gtest/gtest.h>

#include "about/about_placement.h"

namespace moxvale::about {
namespace {

TEST(AboutPlacement, BesideThePlayerOrCentredOverIt) {
  constexpr gfx::Rect kWorkArea{0, 0, 1920, 1050};
  struct Case {
    const char* what;
    gfx::Rect player;
    bool centred;
    gfx::Point expected;
  };
  // The window is 401 x 272. For the right-hand case, x is 800 + 321 = 1121 and y is 370 + (313 -
  // 272) / 2 = 390. At 1197, 1518 + 401 = 1919 still fits; at 1198 the window would reach 1920, so
  // it goes left, 1198 - 401 = 797. When centred, x is 800 + (321 - 401) / 2 = 760.
  const Case cases[] = {
      {"right of the player", {800, 370, 321, 313}, false, {1121, 390}},
      {"left, at the right edge", {1500, 370, 321, 313}, false, {1099, 390}},
      {"left, when it would touch the right edge", {1198, 370, 321, 313}, false, {797, 390}},
      {"right, one pixel short of the edge", {1197, 370, 321, 313}, false, {1518, 390}},
      {"x 0 when neither side fits", {100, 370, 1700, 313}, false, {0, 390}},
      {"centred", {800, 370, 321, 313}, true, {760, 390}},
      {"centred, truncating toward zero", {-300, -200, 321, 313}, true, {-340, -179}},
  };
  for (const Case& c : cases) {
    // The case's name appears in any failure.
    EXPECT_EQ(AboutWindowPosition(c.player, kWorkArea, 401, 272, c.centred), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace moxvale::about
