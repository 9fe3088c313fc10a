#pragma once

// The display scale: device pixels to the logical pixel, a whole number from
// 1 to 3 chosen once at start. Every window is laid out in logical pixels
// and painted at the scale.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace moxvale::app {

inline constexpr int kLargestScale = 3;

// "1", "2" or "3" as given to --scale; nothing for anything else.
std::optional<int> ParseScaleOption(std::string_view value);

// GDK_SCALE as GTK programs read it: a positive whole number, at most the
// largest scale; nothing when it is not one (unset, empty, "0", "1.5").
std::optional<int> ScaleFromGdkScale(std::string_view value);

// The X resources' Xft.dpi (96 a logical inch, possibly with a fraction)
// as a scale: dpi / 96 rounded to the nearest whole number, at least 1 and
// at most the largest scale; nothing when it is not a positive number.
std::optional<int> ScaleFromXftDpi(std::string_view value);

// The scale the program runs at: the option when given, else GDK_SCALE
// when it is valid, else Xft.dpi (read only when needed: it asks the X
// server), else 1.
int ChooseScale(std::optional<int> option, std::optional<std::string_view> gdkScale,
                const std::function<std::optional<std::string>()>& readXftDpi);

}  // namespace moxvale::app
