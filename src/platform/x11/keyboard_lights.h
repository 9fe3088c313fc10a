#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/keyboard_lights.h"
#include "platform/x11/connection.h"

namespace moxvale::platform::x11 {

// The X keyboard's Num Lock, Caps Lock and Scroll Lock indicators through
// XKB; null when the server lacks XKB or these indicators, or when another
// process that still runs holds them.
//
// While held, the indicators' original maps are kept in a file of this
// user's own (KeptLightsPath), so that a run which ends without giving them
// back (a crash, SIGKILL) is mended by the next start.
std::unique_ptr<KeyboardLights> OpenXkbLights(std::shared_ptr<Connection> connection);

// Gives back the indicators that an ended process left taken over on this
// display: all three off, their kept maps restored, the file removed. Does
// nothing when there is no such file or its owner still runs.
void RestoreAbandonedLights(const Connection& connection);

// Where the maps of the display with this name are kept: a file in
// $XDG_RUNTIME_DIR when that is an absolute path to a directory of this
// user's that no one else may write to; nothing otherwise (the lights then
// work without the file).
std::optional<std::filesystem::path> KeptLightsPath(std::string_view displayName);

}  // namespace moxvale::platform::x11
