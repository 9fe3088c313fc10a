#pragma once

#include <memory>

#include "platform/desktop.h"
#include "platform/x11/connection.h"

namespace moxvale::platform::x11 {

// The X keyboard's Num Lock, Caps Lock and Scroll Lock indicators through
// XKB; null when the server lacks XKB or these indicators.
std::unique_ptr<KeyboardLights> OpenXkbLights(std::shared_ptr<Connection> connection);

}  // namespace moxvale::platform::x11
