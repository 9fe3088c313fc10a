/*
 * Answers the command line's information requests and reads its scale option before anything
 * opens. AnswerInformationRequest writes the usage text or the version to the given stream and
 * hands back exit code 0. Otherwise it returns nothing and start-up carries on. ReadScaleOption
 * looks through every argument after the program's path for "--scale N" or "--scale=N". It checks
 * each value with ParseScaleOption. It stops at the first bad or missing value with an error
 * message; otherwise the last value found wins.
 */
#include "app/command_line.h"

#include <string_view>

#include "app/display_scale.h"

namespace moxvale::app {

namespace {

constexpr std::string_view kUsage =
    "Usage: moxvale2 [/noblink] [--scale N]\n"
    "       moxvale2 --help | --version\n"
    "\n"
    "Plays one collection of tracker modules and their remakes in an endless\n"
    "loop, in a skinned window with a tray icon; media keys and sound menus\n"
    "reach it over MPRIS.\n"
    "\n"
    "  /noblink   leave the keyboard's lock lights alone\n"
    "  --scale N  draw the windows at N device pixels to the pixel (1, 2 or 3)\n"
    "             instead of the desktop's scale: GDK_SCALE when it is set,\n"
    "             else the X resource Xft.dpi (96 is 1, 192 is 2, 288 is 3),\n"
    "             else 1\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "Any other argument is ignored.\n"
    "\n"
    "Playlist: the first file named *.m3u (any letter case, smallest name\n"
    "first) in the working directory, else the playlist built into the\n"
    "program, whose tracks lie in Remakes/ and Originals/ there. Track paths\n"
    "are relative to the working directory.\n"
    "\n"
    "Files:\n"
    "  $XDG_CONFIG_HOME/Quonley/Moxvale 2   created on the first run, which\n"
    "                                       opens the credits after the intro\n"
    "  $XDG_RUNTIME_DIR/Moxvale#2.lock      one player per user\n"
    "  $XDG_RUNTIME_DIR/moxvale2/cover.png  the cover shown by media controls\n";

}  // namespace

std::optional<int> AnswerInformationRequest(std::span<const std::string> arguments, std::ostream& out) {
  // The scan starts at 1 so the program's path is never taken as an option; whichever of "--help"
  // and "--version" comes first decides the output.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--help") {
      out << kUsage;
      return 0;
    }
    if (arguments[i] == "--version") {
      out << "moxvale2 " << MOXVALE_VERSION << '\n';
      return 0;
    }
  }
  return std::nullopt;
}

ScaleOption ReadScaleOption(std::span<const std::string> arguments) {
  constexpr std::string_view kOption = "--scale";
  ScaleOption found;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    std::optional<std::string_view> value;
    if (argument == kOption) {
      // "--scale" as the last argument has no value to take, so it is an error.
      if (i + 1 == arguments.size()) {
        return ScaleOptionError{"--scale needs a value: 1, 2 or 3"};
      }
      // The increment consumes the value, so it is not looked at again as an option; "--scale
      // --help" reports "--help" as a bad value.
      value = arguments[++i];
    } else if (argument.starts_with(kOption) && argument[kOption.size()] == '=') {
      value = argument.substr(kOption.size() + 1);
    } else {
      continue;
    }
    const std::optional<int> scale = ParseScaleOption(*value);
    if (!scale) {
      return ScaleOptionError{"--scale takes 1, 2 or 3, not \"" + std::string(*value) + "\""};
    }
    // A later valid option overwrites an earlier one, but any bad value returns at once, even when
    // a valid one follows.
    found = *scale;
  }
  return found;
}

}  // namespace moxvale::app
