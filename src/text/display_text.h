#pragma once

// Playlist texts are bytes in the locale's encoding, UTF-8. Where they are
// not valid UTF-8 (lists written on other systems), each offending byte is
// read as Windows-1252, the encoding such lists most often use, so the text
// still shows.

#include <cstddef>
#include <string>
#include <string_view>

namespace moxvale::text {

// The text as valid UTF-8: valid sequences as they are, every other byte
// read as Windows-1252 (its five unassigned bytes as U+FFFD).
std::string DisplayText(std::string_view bytes);

// The text as it may leave the program for other programs (the media
// controls' metadata, the tray's tooltip, the sound server's stream): the
// display text without control characters, so no playlist can put
// terminal escapes or bells into another program's output. A tab or a line
// end becomes a space; every other C0 or C1 control character, and DEL,
// becomes U+FFFD, a visible mark where something was.
std::string OutgoingText(std::string_view bytes);

// The number of code points of a valid UTF-8 text.
std::size_t CountCharacters(std::string_view utf8);

// The first `count` code points of a valid UTF-8 text; never cuts a
// sequence.
std::string_view FirstCharacters(std::string_view utf8, std::size_t count);

}  // namespace moxvale::text
