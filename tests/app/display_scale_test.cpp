/*
 * Checks how a display scale is read from three text sources and how ChooseScale picks among them.
 * --scale accepts only an integer from 1 to 3. GDK_SCALE accepts any positive integer and caps it
 * at 3. Xft.dpi accepts a positive finite number, divides it by 96, rounds half up, and clamps the
 * result to 1..3. ChooseScale takes the option first, then a usable GDK_SCALE, then the dpi, then
 * 1, and calls the dpi reader only when needed.
 */
#include "app/display_scale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace moxvale::app {
namespace {

TEST(DisplayScaleTest, EachSourceReadsItsOwnForm) {
  struct Case {
    const char* text;
    std::optional<int> option, gdk, dpi;
  };
  // In the dpi column, 240 / 96 = 2.5 rounds up to 3 and 143 / 96 ≈ 1.49 rounds down to 1. Tiny
  // values such as 1.5 still give 1, while zero, negative, non-numeric or non-finite text gives
  // nothing.
  const std::vector<Case> cases{
      {"1", 1, 1, 1},
      {"2", 2, 2, 1},
      {"3", 3, 3, 1},
      {"4", std::nullopt, 3, 1},
      {"0", std::nullopt, std::nullopt, std::nullopt},
      {"-2", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"2x", std::nullopt, std::nullopt, std::nullopt},
      {" 2", std::nullopt, std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt, 1},
      {"96", std::nullopt, 3, 1},
      {"96.0", std::nullopt, std::nullopt, 1},
      {"143", std::nullopt, 3, 1},  // 1.49: down to 1
      {"144", std::nullopt, 3, 2},  // 1.5: up to 2
      {"192", std::nullopt, 3, 2},
      {"240", std::nullopt, 3, 3},  // 2.5: up to 3
      {"288", std::nullopt, 3, 3},
      {"384", std::nullopt, 3, 3},  // 4: capped
      {"nan", std::nullopt, std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseScaleOption(c.text), c.option) << '"' << c.text << '"';
    EXPECT_EQ(ScaleFromGdkScale(c.text), c.gdk) << '"' << c.text << '"';
    EXPECT_EQ(ScaleFromXftDpi(c.text), c.dpi) << '"' << c.text << '"';
  }
}

TEST(DisplayScaleTest, OptionThenGdkScaleThenXftDpiThenOne) {
  struct Case {
    std::optional<int> option;
    std::optional<const char*> gdk;
    std::optional<const char*> dpi;
    int scale;
    bool dpiRead;
  };
  // Each case is option, GDK_SCALE text, Xft.dpi text, expected scale, and whether the dpi reader
  // should have run.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, std::nullopt, 1, true},
      {std::nullopt, std::nullopt, "192", 2, true},
      {std::nullopt, "3", "192", 3, false},
      {std::nullopt, "1", "192", 1, false},
      // A GDK_SCALE that is no scale counts as unset.
      {std::nullopt, "0", "288", 3, true},
      {std::nullopt, "", "192", 2, true},
      {std::nullopt, "abc", std::nullopt, 1, true},
      {std::nullopt, std::nullopt, "garbage", 1, true},
      {2, "3", "288", 2, false},
      {1, std::nullopt, "192", 1, false},
  };
  for (const Case& c : cases) {
    bool read = false;
    // The reader lambda sets read. The cases expect it to run only when neither the option nor a
    // valid GDK_SCALE settled the scale, so Xft.dpi is fetched lazily as a fallback.
    const int scale = ChooseScale(c.option, c.gdk ? std::optional<std::string_view>(*c.gdk) : std::nullopt,
                                  [&]() -> std::optional<std::string> {
                                    read = true;
                                    return c.dpi ? std::optional<std::string>(*c.dpi) : std::nullopt;
                                  });
    EXPECT_EQ(scale, c.scale) << c.gdk.value_or("-") << ' ' << c.dpi.value_or("-");
    EXPECT_EQ(read, c.dpiRead) << c.gdk.value_or("-") << ' ' << c.dpi.value_or("-");
  }
}

}  // namespace
}  // namespace moxvale::app
