#include <gtest/gtest.h>

#include <string>

#include "shell/tray.h"
#include "text/display_text.h"

namespace moxvale::app {

using namespace shell;
namespace {

using playback::PlaylistEntry;
using playback::TrackKind;

PlaylistEntry Entry(std::optional<std::string> title, std::optional<std::string> author,
                    std::optional<std::string> remakeAuthor) {
  PlaylistEntry entry;
  entry.title = std::move(title);
  entry.author = std::move(author);
  entry.remakeAuthor = std::move(remakeAuthor);
  return entry;
}

TEST(TooltipText, NamesTheEntryByItsKind) {
  const PlaylistEntry full = Entry("T", "C", "R");
  const PlaylistEntry plain = Entry("T", std::nullopt, std::nullopt);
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
  const PlaylistEntry entry = Entry("Caf\xE9 \x80", "C", std::nullopt);
  EXPECT_EQ(TooltipText(TrackKind::Module, &entry), "Moxvale #2 - \"Caf\xC3\xA9 \xE2\x82\xAC\" by C");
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
