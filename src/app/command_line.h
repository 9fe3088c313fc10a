#pragma once

// What the command line asks before the program starts anything: its usage,
// its version and the display scale. None of them needs a display, a sound
// server or the single-instance lock.

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <variant>

namespace moxvale::app {

// When an argument after the program's path is "--help" or "--version",
// writes the usage or the version to `out` and answers the exit code, 0;
// the first of the two wins. Otherwise nothing: every other argument keeps
// its meaning ("/noblink") or is ignored.
std::optional<int> AnswerInformationRequest(std::span<const std::string> arguments, std::ostream& out);

// "--scale N" or "--scale=N" after the program's path: the scale (1, 2 or
// 3), or the error to report when the value is missing or not one of
// those; nothing without the option. The last one given wins.
struct ScaleOptionError {
  std::string message;
};
using ScaleOption = std::variant<std::monostate, int, ScaleOptionError>;
ScaleOption ReadScaleOption(std::span<const std::string> arguments);

// The exit code of a command line the program refuses.
inline constexpr int kUsageExitCode = 2;

}  // namespace moxvale::app
