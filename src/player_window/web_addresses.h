#pragma once

// The web addresses the two logos open. Until the project has a home page
// of its own they point into the reserved example.org domain; change them
// here.

#include <string_view>

namespace moxvale::player_window {

inline constexpr std::string_view kPublisherWebAddress = "https://quonley.example.org/";
inline constexpr std::string_view kProductWebAddress = "https://moxvale.example.org/";

}  // namespace moxvale::player_window
