/*
 * Turns the --scale value, GDK_SCALE and Xft.dpi into a display scale from 1 to 3, and picks one
 * of them in that order. Each parser goes through WholeNumber, which only accepts text that
 * std::from_chars reads completely.
 */
#include "app/display_scale.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace moxvale::app {

namespace {

// The whole of `value` as a number of type T, or nothing.
template <typename T>
std::optional<T> WholeNumber(std::string_view value) {
  T number{};
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, number);
  // A value like "2 " or "2x" leaves stop before end, and from_chars rejects a leading '+' or
  // whitespace.
  if (value.empty() || error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

std::optional<int> ParseScaleOption(std::string_view value) {
  const std::optional<int> scale = WholeNumber<int>(value);
  if (!scale || *scale < 1 || *scale > kLargestScale) {
    return std::nullopt;
  }
  return scale;
}

std::optional<int> ScaleFromGdkScale(std::string_view value) {
  const std::optional<int> scale = WholeNumber<int>(value);
  if (!scale || *scale < 1) {
    return std::nullopt;
  }
  // A larger GDK_SCALE is capped rather than refused: "4" gives 3.
  return std::min(*scale, kLargestScale);
}

std::optional<int> ScaleFromXftDpi(std::string_view value) {
  const std::optional<double> dpi = WholeNumber<double>(value);
  // from_chars for double also reads "inf" and "nan", which the finiteness test turns away.
  if (!dpi || !std::isfinite(*dpi) || *dpi <= 0) {
    return std::nullopt;
  }
  // 144 dpi gives 1.5, which rounds to 2. 120 gives 1.25, which rounds to 1. 40 gives 0, which the
  // clamp raises to 1.
  const double scale = std::round(*dpi / 96.0);
  return static_cast<int>(std::clamp(scale, 1.0, static_cast<double>(kLargestScale)));
}

int ChooseScale(std::optional<int> option, std::optional<std::string_view> gdkScale,
                const std::function<std::optional<std::string>()>& readXftDpi) {
  if (option) {
    return *option;
  }
  if (gdkScale) {
    // A GDK_SCALE that is set but invalid falls through to Xft.dpi.
    if (const std::optional<int> scale = ScaleFromGdkScale(*gdkScale)) {
      return *scale;
    }
  }
  if (readXftDpi) {
    if (const std::optional<std::string> dpi = readXftDpi()) {
      // Once the resource gives back a string, a value that cannot be parsed means 1, with no
      // further fallback.
      return ScaleFromXftDpi(*dpi).value_or(1);
    }
  }
  return 1;
}

}  // namespace moxvale::app
