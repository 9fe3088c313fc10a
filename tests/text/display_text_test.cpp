#include "text/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace moxvale::text {
namespace {

TEST(DisplayText, KeepsValidUtf8AndConvertsEveryOtherByte) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},              // é € and a 4-byte one
      {"\xC3", "\xC3\x83"},                                  // a lead byte at the end: Ã
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                      // an overlong "/" is not UTF-8: À¯
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},      // a surrogate: í, no-break space, €
      {"\x81", "\xEF\xBF\xBD"},                              // unassigned in Windows-1252
      {"caf\xE9", "caf\xC3\xA9"},                            // Latin-1 range: é
      {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},  // curly quotes
      {"caf\xC3\xA9 \xE9", "caf\xC3\xA9 \xC3\xA9"},          // valid and invalid mixed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayText(c.bytes), c.expected) << c.bytes;
  }
}

// What leaves the program carries no control character, whether it came as
// valid UTF-8 or as a Windows-1252 byte; the printable text around it stays.
TEST(DisplayText, OutgoingTextHasNoControlCharacters) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const std::string mark = "\xEF\xBF\xBD";  // U+FFFD
  const Case cases[] = {
      {"A\x01"
       "B\x1B[31mC\x07"
       "D\x7F"
       "E",
       "A" + mark + "B" + mark + "[31mC" + mark + "D" + mark + "E"},
      {"au\x1B[2Jthor", "au" + mark + "[2Jthor"},
      {"re\x08make", "re" + mark + "make"},
      {"tab\there\r\nnext", "tab here  next"},
      {"\xC2\x85\xC2\x9B"
       "F\xC2\x9F",
       mark + mark + "F" + mark},                                // C1 controls as UTF-8
      {"\xC2\xA0\xC2\xA9\xC2\xBF", "\xC2\xA0\xC2\xA9\xC2\xBF"},  // U+00A0.. are text
      {"\x85\x9B", "\xE2\x80\xA6\xE2\x80\xBA"},                  // Windows-1252: … ›
      {"\xC2", "\xC3\x82"},                                      // a lone lead byte: Â
      {"caf\xE9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutgoingText(c.bytes), c.expected) << c.bytes;
  }
}

TEST(DisplayText, CountsAndCutsWholeCharacters) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5z";  // a é € 🎵 z
  EXPECT_EQ(CountCharacters(text), 5u);
  EXPECT_EQ(FirstCharacters(text, 0), "");
  EXPECT_EQ(FirstCharacters(text, 2), "a\xC3\xA9");
  EXPECT_EQ(FirstCharacters(text, 4), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5");
  EXPECT_EQ(FirstCharacters(text, 9), text);
}

}  // namespace
}  // namespace moxvale::text
