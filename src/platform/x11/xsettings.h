#pragma once

// The XSETTINGS protocol's settings blob (the _XSETTINGS_SETTINGS property of
// the settings manager's window), read for one integer setting.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace moxvale::platform::x11 {

// The integer setting of this name in the blob; nothing when the blob lacks
// it, holds it with another type, or is malformed.
std::optional<std::int32_t> FindIntegerSetting(std::span<const std::uint8_t> blob, std::string_view name);

}  // namespace moxvale::platform::x11
