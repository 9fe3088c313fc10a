/*
 * Tests for the playlist code: the parser that turns M3U text into a ring of entries, the ring
 * itself, and the loader that picks a playlist file from a directory or falls back to embedded
 * bytes. The parser cases are table-driven. Each case gives a text, the expected return value and
 * the entries expected when the ring is walked from first() through next. Further tests check how
 * the ring links, moves and owns its text, run a seeded random stress test, and cover the loader's
 * file choice, its size limit and the cases where it falls back to the embedded playlist.
 */
#include "playback/playlist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "embedded_resources.h"

namespace moxvale::playback {
namespace {

using namespace std::string_literals;

// One expected parsed entry, compared field by field with a PlaylistEntry. kind defaults to
// Stream, so cases for stream files can leave it out, and the optional texts use kNull where the
// entry should have no value.
struct ExpectedEntry {
  std::string path;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> remakeAuthor;
  std::int32_t duration = 0;
  std::int32_t number = 0;
  TrackKind kind = TrackKind::Stream;
};

// name becomes the gtest name suffix, so it must hold only letters, digits and underscores.
// appended is what ParsePlaylist must return, and entries are listed in ring order.
struct ParseCase {
  const char* name;
  std::string text;
  bool appended;
  std::vector<ExpectedEntry> entries;
};

// Parsed integers clamp to these bounds: in IntegersSaturate, "-2147483649" is one below kMin and
// comes back as kMin.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
const std::optional<std::string> kNull;

// An entry with only a path and a kind.
ExpectedEntry Bare(std::string path, TrackKind kind = TrackKind::Stream) {
  // Title and both authors are absent, and duration and number are zero, which is what a plain
  // line without a quoted title yields.
  return {std::move(path), kNull, kNull, kNull, 0, 0, kind};
}

// Takes exactly size() steps from first() along next, so it never loops on the wrap but trusts
// size(). For three entries it yields first, first->next and first->next->next. An empty playlist
// gives an empty vector without calling first().
std::vector<PlaylistEntry*> RingInOrder(const Playlist& playlist) {
  std::vector<PlaylistEntry*> ring;
  for (std::size_t i = 0; i < playlist.size(); ++i) {
    ring.push_back(ring.empty() ? playlist.first() : ring.back()->next);
  }
  return ring;
}

// For example, in CommaRunsCollapse, "100,,7,T" counts the double comma as one separator, giving
// duration 100, number 7 and title T. In ExtensionsMatchWholeAndIgnoringCase, "d.mp3 " (trailing
// blank), "e.mp4", "f.m", "g." and "h" are dropped because their extensions do not match a
// supported one exactly.
const ParseCase kParseCases[] = {
    {"ExtendedThreeLines",
     "#EXTM3U\r\n#EXTINF:100,7,T,A,R\r\nx.Mp3",
     true,
     {{"x.Mp3", "T", "A", "R", 100, 7, TrackKind::Stream}}},
    {"CommaRunsCollapse",
     "#EXTM3U\n#EXTINF:100,,7,T\nx.xm\n",
     true,
     {{"x.xm", "T", kNull, kNull, 100, 7, TrackKind::Module}}},
    {"LeadingCommasSkippedAndSixthFieldIgnored",
     "#EXTM3U\n#EXTINF:,,5,6,T,A,R,Extra\ny.it",
     true,
     {{"y.it", "T", "A", "R", 5, 6, TrackKind::Module}}},
    {"MissingFieldsAreZeroAndNull", "#EXTM3U\n#EXTINF:\nz.ogg", true, {{"z.ogg", kNull, kNull, kNull, 0, 0}}},
    {"IntegersSkipBlanksTakeSignStopAtNonDigit",
     "#EXTM3U\n#EXTINF: \t-12x,+3 4,T\na.wav",
     true,
     {{"a.wav", "T", kNull, kNull, -12, 3}}},
    {"IntegersWithoutDigitsAreZero",
     "#EXTM3U\n#EXTINF:abc,-,T\na.wav",
     true,
     {{"a.wav", "T", kNull, kNull, 0, 0}}},
    {"IntegersSaturate",
     "#EXTM3U\n#EXTINF:99999999999999999999,-2147483649,T\na.wav",
     true,
     {{"a.wav", "T", kNull, kNull, kMax, kMin}}},
    {"TrailingBlankAfterTheExtensionIsDropped", "#EXTM3U\n#EXTINF:1,2, T , A\n  a b.mp3 ", false, {}},
    {"PathKeepsLeadingBlanks",
     "#EXTM3U\n#EXTINF:1,2, T , A\n  a b.mp3",
     true,
     {{"  a b.mp3", " T ", " A", kNull, 1, 2}}},
    {"SecondInfoLineBecomesThePathAndIsDropped", "#EXTM3U\n#EXTINF:1,2,A\n#EXTINF:3,4,B\nx.mp3", false, {}},
    {"SecondInfoLineBecomesThePathAndIsKept",
     "#EXTM3U\n#EXTINF:1,2,A\n#EXTINF:3,4,B.ogg\nx.mp3",
     true,
     {{"#EXTINF:3,4,B.ogg", "A", kNull, kNull, 1, 2}}},
    {"PathLineMayStartWithHash",
     "#EXTM3U\n#EXTINF:1,2,T\n#odd.mod",
     true,
     {{"#odd.mod", "T", kNull, kNull, 1, 2, TrackKind::Module}}},
    {"ExtendedIgnoresLinesWithoutInfo", "#EXTM3U\nloose.mp3\n#EXTINF\nx.mp3", false, {}},
    {"PendingEntryAtTheEndIsDropped", "#EXTM3U\n#EXTINF:1,2,T", false, {}},
    {"ExtendedSkipsBlankAndHeaderLinesEverywhere",
     "#EXTM3U\r\n\r\n \t\v\f\r\n#EXTM3U\r\n#EXTINF:1,2,T\r\n  \r\n#EXTM3U and more\r\nx.mp3\n\n",
     true,
     {{"x.mp3", "T", kNull, kNull, 1, 2}}},
    {"BlankLineAfterAnInfoLineIsNotItsPath",
     "#EXTM3U\n#EXTINF:1,2,T\n \t\v\f\nx.mp3",
     true,
     {{"x.mp3", "T", kNull, kNull, 1, 2}}},
    {"PlainTitleAndNumberFromTheFileName",
     "Folder\\02. 'Song' by Someone.xm",
     true,
     {{"Folder\\02. 'Song' by Someone.xm", "Song", kNull, kNull, 0, 2, TrackKind::Module}}},
    {"PlainTitleNeedsTwoApostrophesWithTextBetween",
     "a\\07 no quote.mp3\nb\\''x.mp3\nc\\'open.mp3",
     true,
     {{"a\\07 no quote.mp3", kNull, kNull, kNull, 0, 7},
      {"b\\''x.mp3", kNull, kNull, kNull, 0, 0},
      {"c\\'open.mp3", kNull, kNull, kNull, 0, 0}}},
    {"PlainNameStartsAfterTheLastBackslashOnly",
     "x\\'A'\\09 'B'.mp3\ndir/03 'C'.mp3",
     true,
     {{"x\\'A'\\09 'B'.mp3", "B", kNull, kNull, 0, 9}, {"dir/03 'C'.mp3", "C", kNull, kNull, 0, 0}}},
    {"ByteOrderMarkMeansPlainMode",
     "\xEF\xBB\xBF#EXTM3U\n#EXTINF:1,2,T\nx.mp3",
     true,
     {{"x.mp3", kNull, kNull, kNull, 0, 0}}},
    {"BlankFirstLineMeansPlainMode",
     " \t\r\n#EXTM3U\r\n#EXTINF:1,2,T.mp3\r\n\r\n#EXTM3U\r\n5 'S'.mod",
     true,
     {{"#EXTINF:1,2,T.mp3", kNull, kNull, kNull, 0, 0},
      {"5 'S'.mod", "S", kNull, kNull, 0, 5, TrackKind::Module}}},
    {"ExtensionsMatchWholeAndIgnoringCase",
     "A.MP3\nb.It\nc.AIFF\nd.mp3 \ne.mp4\nf.m\ng.\nh\ni.S3M\nj.umx\nk.MO3\nl.mtm\nm.mp1\nn.Mp2",
     true,
     {Bare("A.MP3"), Bare("b.It", TrackKind::Module), Bare("c.AIFF"), Bare("i.S3M", TrackKind::Module),
      Bare("j.umx", TrackKind::Module), Bare("k.MO3", TrackKind::Module), Bare("l.mtm", TrackKind::Module),
      Bare("m.mp1"), Bare("n.Mp2")}},
    {"OnlyDotInAFolderNameIsDropped", "my.music\\song\nmy.mp3\\song", false, {}},
    {"HeaderOnly", "#EXTM3U", false, {}},
    {"HeaderOnlyWithLineBreaks", "#EXTM3U\r\n\r\n", false, {}},
    {"Empty", "", false, {}},
    {"OnlyLineBreaks", "\r\n\n\r", false, {}},
    {"LeadingLineBreaksDoNotMakeALine",
     "\r\n\n#EXTM3U\n#EXTINF:1,2,T\nx.mp3",
     true,
     {{"x.mp3", "T", kNull, kNull, 1, 2}}},
    {"TextEndsAtAZeroByte", "x.mp3\n\0y.mp3"s, true, {Bare("x.mp3")}},
};

class ParsePlaylistTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParsePlaylistTest, YieldsTheExpectedRing) {
  const ParseCase& c = GetParam();
  Playlist playlist;
  // The return value is checked apart from the ring, so a case can expect false together with no
  // entries.
  EXPECT_EQ(ParsePlaylist(c.text, playlist), c.appended);
  // ASSERT rather than EXPECT: the loop below indexes c.entries by ring position and would run
  // past its end if the sizes differed.
  ASSERT_EQ(playlist.size(), c.entries.size());
  const std::vector<PlaylistEntry*> ring = RingInOrder(playlist);
  for (std::size_t i = 0; i < ring.size(); ++i) {
    SCOPED_TRACE(i);
    const ExpectedEntry& want = c.entries[i];
    EXPECT_EQ(ring[i]->path(), want.path);
    EXPECT_EQ(ring[i]->title(), want.title);
    EXPECT_EQ(ring[i]->author(), want.author);
    EXPECT_EQ(ring[i]->remakeAuthor(), want.remakeAuthor);
    EXPECT_EQ(ring[i]->duration, want.duration);
    EXPECT_EQ(ring[i]->number, want.number);
    EXPECT_EQ(ring[i]->kind, want.kind);
  }
}

// The lambda reuses each case's name, so a failure reports, for example,
// Cases/ParsePlaylistTest.Empty instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Cases, ParsePlaylistTest, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& param) { return param.param.name; });

TEST(PlaylistRing, OneEntryLinksToItself) {
  Playlist playlist;
  ASSERT_TRUE(ParsePlaylist("a.mp3", playlist));
  PlaylistEntry* only = playlist.first();
  EXPECT_EQ(only->next, only);
  EXPECT_EQ(only->prev, only);
}

TEST(PlaylistRing, EntriesLinkInFileOrderBothWaysAndWrap) {
  Playlist playlist;
  // skip.txt has an unsupported extension and gets no entry, so the three kept entries must link
  // directly to one another.
  ASSERT_TRUE(ParsePlaylist("a.mp3\nskip.txt\nb.xm\nc.ogg", playlist));
  const std::vector<PlaylistEntry*> ring = RingInOrder(playlist);
  ASSERT_EQ(ring.size(), 3u);
  EXPECT_EQ(ring[0]->path(), "a.mp3");
  EXPECT_EQ(ring[1]->path(), "b.xm");
  EXPECT_EQ(ring[2]->path(), "c.ogg");
  for (std::size_t i = 0; i < ring.size(); ++i) {
    EXPECT_EQ(ring[i]->next, ring[(i + 1) % 3]);
    // (i + 2) % 3 is i − 1 modulo 3, so ring[0]->prev must be ring[2], which closes the ring in
    // both directions.
    EXPECT_EQ(ring[i]->prev, ring[(i + 2) % 3]);
  }
}

TEST(PlaylistRing, MovedPlaylistKeepsItsEntries) {
  Playlist playlist;
  ASSERT_TRUE(ParsePlaylist("a.mp3\nb.mp3", playlist));
  PlaylistEntry* first = playlist.first();
  // Moving must keep the entries at their addresses: the pointer taken before the move is still
  // first(), and two steps along next lead back to it.
  Playlist moved = std::move(playlist);
  EXPECT_EQ(moved.first(), first);
  EXPECT_EQ(moved.first()->next->next, first);
  moved.Clear();
  EXPECT_EQ(moved.first(), nullptr);
  EXPECT_TRUE(moved.empty());
}

// Random texts made of the pieces the parser cares about: whatever comes,
// it stays inside its input and builds a consistent ring of supported entries.
TEST(ParsePlaylistRandom, AnyTextYieldsAConsistentRing) {
  // "\0"s is a one-byte string holding a zero byte. A plain "\0" literal would convert to an empty
  // string and never put the zero into the text.
  const std::vector<std::string> pieces = {
      "#EXTM3U",    "#EXTINF:",    ",",   ",,",           "\r", "\n", "\r\n", "'", "\\",
      ".",          "mp3",         "XM",  "it",           " ",  "\t", "-",    "+", "7",
      "2147483648", "99999999999", "\0"s, "\xEF\xBB\xBF", "a",  "#",  "aiff"};
  // A fixed seed makes every round, and so any failure, reproducible.
  std::mt19937 random(20261215);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = std::uniform_int_distribution(0, 40)(random);
    for (int i = 0; i < count; ++i) {
      // One piece in ten is a raw random byte, which mixes arbitrary bytes into the structured
      // pieces.
      if (std::uniform_int_distribution(0, 9)(random) == 0) {
        text += static_cast<char>(std::uniform_int_distribution(0, 255)(random));
      } else {
        text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
      }
    }
    Playlist playlist;
    const bool appended = ParsePlaylist(text, playlist);
    // The return value must say exactly whether anything was appended, and a failure prints the
    // text that caused it.
    ASSERT_EQ(appended, !playlist.empty()) << testing::PrintToString(text);
    for (PlaylistEntry* entry : RingInOrder(playlist)) {
      ASSERT_NE(entry->kind, TrackKind::Unsupported);
      ASSERT_EQ(entry->kind, KindFromPath(entry->path()));
      // The search set is built as a std::string so that it includes the zero byte: no path may
      // hold a carriage return, a line feed or a zero.
      ASSERT_EQ(entry->path().find_first_of("\r\n"s + '\0'), std::string::npos);
      ASSERT_EQ(entry->next->prev, entry);
      ASSERT_EQ(entry->prev->next, entry);
    }
  }
}

TEST(EmbeddedPlaylist, HoldsRemakesWithTheirAuthorsBeforeTheOriginals) {
  const auto embedded = resources::FindResource("MOXVALE2.M3U", resources::ResourceKind::Data);
  ASSERT_TRUE(embedded);
  Playlist playlist;
  ASSERT_TRUE(ParsePlaylist(
      std::string_view(reinterpret_cast<const char*>(embedded->data()), embedded->size()), playlist));
  // Once a module entry has been seen, any later non-module entry fails the order check below.
  bool seenModule = false;
  for (PlaylistEntry* entry : RingInOrder(playlist)) {
    SCOPED_TRACE(entry->path());
    if (entry->kind == TrackKind::Module) {
      seenModule = true;
      EXPECT_FALSE(entry->remakeAuthor().has_value());
    } else {
      EXPECT_FALSE(seenModule) << "a remake after an original";
      EXPECT_TRUE(entry->remakeAuthor().has_value());
    }
    EXPECT_TRUE(entry->title().has_value());
    EXPECT_TRUE(entry->author().has_value());
  }
  EXPECT_TRUE(seenModule);
}

// Loading from a scratch directory, with a tiny embedded playlist of its own.
class LoadPlaylistTest : public testing::Test {
 protected:
  void SetUp() override {
    // The directory name includes the process id and the test name, so concurrent runs and
    // separate tests never share a directory. remove_all clears whatever a crashed earlier run
    // left behind.
    dir_ = std::filesystem::temp_directory_path() /
           ("moxvale-playlist-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code overload keeps TearDown from throwing in the many tests that create no
    // locked.m3u.
    std::error_code ignored;
    std::filesystem::permissions(dir_ / "locked.m3u", std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  std::string Load(bool expectAppended) {
    // sizeof − 1 drops the literal's terminating zero, so the embedded playlist is the twelve
    // bytes of embedded.mp3 alone.
    static constexpr char kEmbedded[] = "embedded.mp3";
    Playlist playlist;
    EXPECT_EQ(LoadPlaylist(dir_, std::as_bytes(std::span(kEmbedded, sizeof kEmbedded - 1)), playlist),
              expectAppended);
    // Returns the first entry's path, or "" when nothing was loaded, so each test can tell which
    // source was used.
    return playlist.empty() ? "" : std::string(playlist.first()->path());
  }

  std::filesystem::path dir_;
};

TEST_F(LoadPlaylistTest, WithoutAnM3uFileUsesTheEmbeddedPlaylist) {
  // Neither a .m3u8 file nor a file named plain "m3u" counts, so the loader falls back to the
  // embedded playlist.
  Write("list.m3u8", "other.mp3");
  Write("m3u", "other.mp3");
  EXPECT_EQ(Load(true), "embedded.mp3");
}

TEST_F(LoadPlaylistTest, MissingDirectoryUsesTheEmbeddedPlaylist) {
  std::filesystem::remove_all(dir_);
  EXPECT_EQ(Load(true), "embedded.mp3");
}

// Names are ordered without regard to letter case, ties by their bytes, so
// the choice does not depend on the file system's order.
TEST_F(LoadPlaylistTest, TakesTheFirstMatchInCaseInsensitiveOrder) {
  struct Case {
    std::vector<std::string> names;  // each file's entry is its name's stem
    std::string chosen;
  };
  // Worked ties: {"b.m3u", "B.m3u"} picks B because 'B' is a smaller byte than 'b'. {"a_.m3u",
  // "aB.m3u"} picks aB, which fits comparison with letters folded to upper case, since 'B' is
  // below '_' while 'b' is above it. A name whose first byte lies above the ASCII range sorts
  // after "z".
  const Case cases[] = {
      {{"b.m3u", "C.M3u", "A.M3U"}, "A"}, {{"Zed.m3u", "alpha.m3u"}, "alpha"},
      {{"a.m3u", "B.m3u"}, "a"},          {{"b.m3u", "B.m3u"}, "B"},
      {{"a_.m3u", "aB.m3u"}, "aB"},       {{"\xC3\xA9.m3u", "z.m3u"}, "z"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    for (const std::string& name : c.names) {
      // Each file holds its own stem with .mp3, so "A.M3U" contains "A.mp3" and the loaded path
      // shows which file was chosen.
      Write(name, name.substr(0, name.size() - 4) + ".mp3");
    }
    EXPECT_EQ(Load(true), c.chosen + ".mp3") << c.names.front() << " ...";
  }
}

TEST_F(LoadPlaylistTest, DirectoryNamedLikeAPlaylistFallsBackToTheEmbeddedOne) {
  std::filesystem::create_directory(dir_ / "a.m3u");
  Write("b.m3u", "b.mp3");  // only the first match is considered
  EXPECT_EQ(Load(true), "embedded.mp3");
}

TEST_F(LoadPlaylistTest, DanglingLinkFallsBackToTheEmbeddedOne) {
  std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "list.m3u");
  EXPECT_EQ(Load(true), "embedded.mp3");
}

TEST_F(LoadPlaylistTest, PipeNamedLikeAPlaylistFallsBackWithoutBlocking) {
  // Opening a FIFO for reading normally waits for a writer, so this test would hang if the loader
  // opened the pipe as if it were a regular file.
  ASSERT_EQ(::mkfifo((dir_ / "list.m3u").c_str(), 0600), 0);
  EXPECT_EQ(Load(true), "embedded.mp3");
}

TEST_F(LoadPlaylistTest, LinkToAPlaylistFileIsFollowed) {
  Write("real.txt", "linked.mp3");
  std::filesystem::create_symlink(dir_ / "real.txt", dir_ / "list.m3u");
  EXPECT_EQ(Load(true), "linked.mp3");
}

TEST_F(LoadPlaylistTest, UnreadableFileFallsBackToTheEmbeddedOne) {
  // Permission bits do not stop root from reading, so running as root would load x.mp3 and fail
  // the test.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root reads files whatever their permissions";
  }
  Write("locked.m3u", "x.mp3");
  std::filesystem::permissions(dir_ / "locked.m3u", std::filesystem::perms::none);
  EXPECT_EQ(Load(true), "embedded.mp3");
}

TEST_F(LoadPlaylistTest, FileThatYieldsNothingIsFinal) {
  // The file is readable and is chosen, but it yields no entry. LoadPlaylist then returns false
  // and does not fall back to the embedded playlist.
  Write("list.m3u", "#EXTM3U\r\nnotes.txt\r\n");
  EXPECT_EQ(Load(false), "");
}

TEST_F(LoadPlaylistTest, EmptyFileIsFinal) {
  Write("list.m3u", "");
  EXPECT_EQ(Load(false), "");
}

// The ring keeps its own copy of every text (the parsed text is gone after
// loading), entries stay where they are while the ring grows past its
// blocks of memory (a line longer than a block included), and a moved
// ring takes every entry along, leaving an empty one.
TEST(PlaylistRing, EntriesOwnTheirTextsAndStayPutAsTheRingGrows) {
  Playlist playlist;
  std::string scratch = "first.xm";
  // title "" must come back as an empty string, distinct from author's nullopt.
  PlaylistEntry& first = playlist.Append({.path = scratch, .title = "", .author = std::nullopt});
  // Overwriting the source text proves that the entry kept its own copy of the path.
  scratch.assign(scratch.size(), '#');
  std::vector<PlaylistEntry*> added{&first};
  const std::string longTitle(200'000, 't');
  for (int i = 1; i < 5000; ++i) {
    scratch = "track" + std::to_string(i) + ".ogg";
    added.push_back(
        &playlist.Append({.path = scratch,
                          .title = i == 2500 ? std::optional<std::string_view>(longTitle) : std::nullopt,
                          .remakeAuthor = "r",
                          .number = i}));
  }
  EXPECT_EQ(first.path(), "first.xm");
  EXPECT_EQ(first.title(), "");
  EXPECT_EQ(first.author(), std::nullopt);
  EXPECT_EQ(first.kind, TrackKind::Module);
  EXPECT_EQ(added[2500]->title()->size(), longTitle.size());
  EXPECT_EQ(added[2501]->path(), "track2501.ogg");
  EXPECT_EQ(added[4999]->remakeAuthor(), "r");
  // Pointers taken when each entry was appended still match the ring walk, so growth moved no
  // entry.
  EXPECT_EQ(RingInOrder(playlist), added);

  Playlist moved = std::move(playlist);
  // The source is left empty, with first() null, rather than sharing entries with moved.
  EXPECT_TRUE(playlist.empty());
  EXPECT_EQ(playlist.first(), nullptr);
  EXPECT_EQ(moved.size(), 5000u);
  EXPECT_EQ(moved.first(), &first);
  EXPECT_EQ(first.prev->path(), "track4999.ogg");
}

TEST_F(LoadPlaylistTest, ReadsLargeFilesWhole) {
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    text += "track" + std::to_string(i) + ".mp3\r\n";
  }
  Write("big.m3u", text);
  Playlist playlist;
  // An empty embedded span means any entry must come from big.m3u. The last path checks that all
  // 20 000 lines were read.
  EXPECT_TRUE(LoadPlaylist(dir_, {}, playlist));
  const std::vector<PlaylistEntry*> ring = RingInOrder(playlist);
  ASSERT_EQ(ring.size(), 20000u);
  EXPECT_EQ(ring.back()->path(), "track19999.mp3");
}

// A file over the size limit is not read at all (its size bounds the
// ring's memory): one line on stderr, and the embedded playlist plays.
TEST_F(LoadPlaylistTest, FileOverTheSizeLimitFallsBackToTheEmbeddedOneWithOneLine) {
  Write("huge.m3u", "huge.mp3\r\n");
  // resize_file pads with zero bytes up to one byte over the limit. Without the size check, the
  // text would end at the first zero and still parse to huge.mp3.
  std::filesystem::resize_file(dir_ / "huge.m3u", static_cast<std::uintmax_t>(kMaxPlaylistBytes) + 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Load(true), "embedded.mp3");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "moxvale2: " + (dir_ / "huge.m3u").string() + ": a playlist of more than 16 MiB is not read\n");

  // At exactly kMaxPlaylistBytes the file is read, so the limit is inclusive. The zero padding
  // ends the text after huge.mp3.
  std::filesystem::resize_file(dir_ / "huge.m3u", static_cast<std::uintmax_t>(kMaxPlaylistBytes));
  EXPECT_EQ(Load(true), "huge.mp3");
}

}  // namespace
}  // namespace moxvale::playback
