#include <gtest/gtest.h>

#include <string>

#include "shell/tray.h"
#include "text/display_text.h"

namespace moxvale::app {

using namespace shell;
namespace {

using playback::PlaylistEntry;
using playback::TrackKind;

// An entry with these texts, in a ring of its own that lives as long as the
// test program.
const PlaylistEntry& Entry(std::optional<std::string_view> title, std::optional<std::string_view> author,
                           std::optional<std::string_view> remakeAuthor) {
  static std::vector<playback::Playlist> rings;
  playback::Playlist& ring = rings.emplace_back();
  return ring.Append({.path = "t.xm", .title = title, .author = author, .remakeAuthor = remakeAuthor});
}

TEST(TooltipText, NamesTheEntryByItsKind) {
  const PlaylistEntry& full = Entry("T", "C", "R");
  const PlaylistEntry& plain = Entry("T", std::nullopt, std::nullopt);
  struct Case {
    TrackKind kind;
    const PlaylistEntry* entry;
    std::string expected;
  };
  const Case cases[] = {
      // The remake author comes before the composer.
      {TrackKind::Stream, &full, "Moxvale #2 - \"T\" by R / C"},
      {TrackKind::Module, &full, "Moxvale #2 - \"T\" by C"},
      {TrackKind::Stream, &plain, "Moxvale #2 - \"T\" by  / "},
      {TrackKind::Module, nullptr, "Moxvale #2 - \"\" by "},
      {TrackKind::Unsupported, &full, "Quonley :: Moxvale #2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TooltipText(c.kind, c.entry), c.expected);
  }
}

TEST(TooltipText, ReadsBytesThatAreNotUtf8AsWindows1252) {
  // "Café" written in Windows-1252, and its 0x80 byte as the euro sign.
  const PlaylistEntry& entry = Entry("Caf\xE9 \x80", "C", std::nullopt);
  EXPECT_EQ(TooltipText(TrackKind::Module, &entry), "Moxvale #2 - \"Caf\xC3\xA9 \xE2\x82\xAC\" by C");
}

TEST(TooltipText, CarriesNoControlCharacters) {
  const PlaylistEntry& entry = Entry("A\x1b[31mB\x07", "au\xC2\x9Bthor", "re\x08make");
  EXPECT_EQ(TooltipText(TrackKind::Stream, &entry),
            "Moxvale #2 - \"A\uFFFD[31mB\uFFFD\" by re\uFFFDmake / au\uFFFDthor");
}

TEST(CutTooltip, KeepsUpTo63CharactersAndCutsLongerOnesTo60AndAnEllipsis) {
  const std::string exact(63, 'x');
  EXPECT_EQ(CutTooltip(exact), exact);
  EXPECT_EQ(CutTooltip(std::string(64, 'x')), std::string(60, 'x') + "...");

  // Counted in characters, not bytes: 63 two-byte characters stay whole,
  // and a cut never splits a character.
  std::string wide;
  for (int i = 0; i < 63; ++i)
    wide += "\xC3\xA9";
  EXPECT_EQ(CutTooltip(wide), wide);
  const std::string cut = CutTooltip(wide + "\xC3\xA9");
  EXPECT_EQ(cut, wide.substr(0, 120) + "...");
  EXPECT_EQ(text::CountCharacters(cut), kTooltipMaxLength);

  // The 60th character ends in a three-byte sequence.
  const std::string mixed = std::string(59, 'a') + "\xE2\x82\xAC" + std::string(10, 'b');
  EXPECT_EQ(CutTooltip(mixed), std::string(59, 'a') + "\xE2\x82\xAC...");
}

}  // namespace
}  // namespace moxvale::app
