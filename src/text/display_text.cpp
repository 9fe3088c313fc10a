/*
 * Turns playlist bytes into valid UTF-8 by keeping each valid sequence and reading every other
 * byte as Windows-1252. It also offers a control-free variant and code-point counting and
 * prefixing. DisplayText is the base: OutgoingText filters its output, and CountCharacters and
 * FirstCharacters expect valid UTF-8 such as it returns.
 */
#include "text/display_text.h"

#include <array>
#include <cstdint>

namespace moxvale::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80 to 0x9F; the rest of its upper half is Latin-1.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC,       kReplacement, 0x201A, 0x0192, 0x201E, 0x2026,       0x2020, 0x2021,
    0x02C6,       0x2030,       0x0160, 0x2039, 0x0152, kReplacement, 0x017D, kReplacement,
    kReplacement, 0x2018,       0x2019, 0x201C, 0x201D, 0x2022,       0x2013, 0x2014,
    0x02DC,       0x2122,       0x0161, 0x203A, 0x0153, kReplacement, 0x017E, 0x0178};

// Three bytes at most suffice here, since every input comes from FromWindows1252 or kReplacement,
// all below U+10000.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Bytes 0x80 to 0x9F index the table at byte - 0x80 (0x85 reads entry 5); any other byte maps to
// the code point of equal value.
char32_t FromWindows1252(std::uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : char32_t{byte};
}

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when
// it does not start with one (overlong forms, surrogates and code points
// past U+10FFFF are not valid).
std::size_t ValidSequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  // E0 needs at least A0 (no overlong form), ED at most 9F (no surrogate), F0 at least 90 and F4
  // at most 8F (nothing past U+10FFFF).
  std::uint8_t low = 0x80;  // the range of the second byte
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // The size check comes first, so byte(1) is never read past the end; a truncated sequence at the
  // end then falls back byte by byte.
  if (text.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return 0;
    }
  }
  return length;
}

bool IsContinuation(char c) {
  return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string DisplayText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    // Example: "caf" then E9 gives 0 at E9, since its three-byte form has no more bytes, so E9
    // becomes U+00E9, appended as C3 A9.
    const std::size_t length = ValidSequenceLength(bytes);
    if (length > 0) {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    } else {
      AppendUtf8(out, FromWindows1252(static_cast<std::uint8_t>(bytes.front())));
      bytes.remove_prefix(1);
    }
  }
  return out;
}

std::string OutgoingText(std::string_view bytes) {
  const std::string shown = DisplayText(bytes);
  std::string out;
  out.reserve(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(shown[i]);
    // In valid UTF-8 the C1 controls U+0080..U+009F are exactly C2 80..C2 9F.
    const bool c1 = byte == 0xC2 && i + 1 < shown.size() && static_cast<std::uint8_t>(shown[i + 1]) <= 0x9F;
    if (byte == '\t' || byte == '\n' || byte == '\r') {
      out += ' ';
    } else if (byte < 0x20 || byte == 0x7F || c1) {
      AppendUtf8(out, kReplacement);
      // Skips the pair's second byte, so one U+FFFD stands for the whole character.
      i += c1 ? 1 : 0;
    } else {
      out += shown[i];
    }
  }
  return out;
}

std::size_t CountCharacters(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) {
    count += IsContinuation(c) ? 0 : 1;
  }
  return count;
}

std::string_view FirstCharacters(std::string_view utf8, std::size_t count) {
  std::size_t end = 0;
  // Stops at the lead byte of code point number `count`, counting from 0. For 61 C3 A9 and count
  // 1, it stops at index 1 and answers the "a".
  for (std::size_t seen = 0; end < utf8.size(); ++end) {
    if (!IsContinuation(utf8[end]) && seen++ == count) {
      break;
    }
  }
  return utf8.substr(0, end);
}

}  // namespace moxvale::text
