#pragma once

#include <functional>
#include <string_view>

#include "platform/x11/connection.h"

namespace moxvale::platform::x11 {

// Shows a modal message window with an error icon, the text and an OK
// button, and returns when it is dismissed (OK, Return, Escape, Space or
// the window manager's close). `shown` runs once the window is mapped, with
// its id, so tests can find it.
void ShowErrorMessageBox(const Connection& connection, std::string_view caption, std::string_view text,
                         const std::function<void(::Window)>& shown = {});

}  // namespace moxvale::platform::x11
