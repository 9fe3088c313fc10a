#pragma once

// The two questions the program answers before it starts anything: its
// usage and its version. Neither needs a display, a sound server or the
// single-instance lock.

#include <optional>
#include <ostream>
#include <span>
#include <string>

namespace moxvale::app {

// When an argument after the program's path is "--help" or "--version",
// writes the usage or the version to `out` and answers the exit code, 0;
// the first of the two wins. Otherwise nothing: every other argument keeps
// its meaning ("/noblink") or is ignored.
std::optional<int> AnswerInformationRequest(std::span<const std::string> arguments, std::ostream& out);

}  // namespace moxvale::app
