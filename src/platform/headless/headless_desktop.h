#pragma once

// The desktop when no display can be opened. It offers only what needs no
// display: the single-instance lock, the first-run marker and the fatal
// message on standard error. It has no windows, so start-up ends at its
// display check with the fatal message, and only after the single-instance
// check, so that a second instance still ends silently.

#include <memory>

#include "platform/desktop.h"

namespace moxvale::platform {

std::unique_ptr<Desktop> CreateHeadlessDesktop();

}  // namespace moxvale::platform
