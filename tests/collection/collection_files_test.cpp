// The generated demo collection against its playlist: every path names a
// file that plays for the stated whole seconds, at the same loudness, under
// the peak ceiling; the committed playlist is the one the composer writes;
// and composing again gives the same bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audio_tools.h"
#include "collection.h"
#include "composer.h"

namespace moxvale::collection {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(fs::exists(path) ? fs::file_size(path) : 0, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  const std::string text = ReadText(path);
  return {text.begin(), text.end()};
}

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size()) {
    parts.push_back(text.substr(from, at - from));
  }
  parts.push_back(text.substr(from));
  return parts;
}

struct Entry {
  int duration;
  std::vector<std::string> fields;  // after the duration
  std::string path;                 // as the playlist writes it
};

std::vector<Entry> Entries(const std::string& playlist) {
  const std::vector<std::string> lines = Split(playlist, "\r\n");
  std::vector<Entry> entries;
  for (size_t i = 1; i + 1 < lines.size(); i += 2) {
    std::vector<std::string> fields = Split(lines[i].substr(8), ",");
    const int duration = std::stoi(fields.front());
    fields.erase(fields.begin());
    entries.push_back({duration, fields, lines[i + 1]});
  }
  return entries;
}

fs::path OnDisk(const std::string& playlistPath) {
  std::string path = playlistPath;
  std::replace(path.begin(), path.end(), '\\', '/');
  return fs::path(MOXVALE_DEMO_DIR) / path;
}

TEST(CollectionPlaylist, IsTheCommittedOneAndTheOneTheBuildWrote) {
  const std::string playlist = CollectionPlaylist();
  EXPECT_EQ(ReadText(MOXVALE_COMMITTED_PLAYLIST), playlist);
  EXPECT_EQ(ReadText(MOXVALE_BUILT_PLAYLIST), playlist);
}

TEST(CollectionPlaylist, HasTheShapeOfFifteenRemakesThenFifteenOriginals) {
  const std::string playlist = CollectionPlaylist();
  const std::vector<std::string> lines = Split(playlist, "\r\n");
  ASSERT_EQ(lines.size(), 61U);
  EXPECT_EQ(lines.front(), "#EXTM3U");
  EXPECT_EQ(playlist.find('\n'), playlist.find("\r\n") + 1);
  EXPECT_NE(playlist.back(), '\n');
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  }
  const std::vector<Entry> entries = Entries(playlist);
  ASSERT_EQ(entries.size(), 30U);
  std::set<std::string> extensions;
  int shortest = 1 << 30, longest = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const bool remake = i < 15;
    const std::string nn = (i % 15 < 9 ? "0" : "") + std::to_string(i % 15 + 1);
    shortest = std::min(shortest, e.duration);
    longest = std::max(longest, e.duration);
    ASSERT_EQ(e.fields.size(), remake ? 4U : 3U) << e.path;
    EXPECT_EQ(e.fields[0], remake ? nn : std::to_string(i + 1));
    const std::string& title = e.fields[1];
    const std::string& author = e.fields[2];
    const std::string expected =
        remake ? "Remakes\\" + nn + ". '" + title + "' remake by " + e.fields[3] + ".mp3"
               : "Originals\\" + nn + ". '" + title + "' by " + author + ".";
    EXPECT_EQ(e.path.substr(0, expected.size()), expected);
    if (!remake) {
      extensions.insert(e.path.substr(expected.size()));
      EXPECT_EQ(title, entries[i - 15].fields[1]);
      EXPECT_EQ(author, entries[i - 15].fields[2]);
    }
  }
  EXPECT_EQ(shortest, 61);
  EXPECT_EQ(longest, 647);
  EXPECT_EQ(extensions, (std::set<std::string>{"s3m", "S3M", "xm", "XM", "IT", "mod", "MOD"}));
}

class CollectionFile : public testing::TestWithParam<int> {};

// One file per case: it exists, plays its whole seconds, and sits at the
// collection's loudness under the peak ceiling.
TEST_P(CollectionFile, PlaysItsDurationAtTheCollectionsLevel) {
  const Entry entry = Entries(CollectionPlaylist())[static_cast<size_t>(GetParam())];
  const fs::path path = OnDisk(entry.path);
  ASSERT_TRUE(fs::is_regular_file(path)) << path;
  std::vector<float> audio;
  double seconds = 0.0;
  int rate = 44100;
  if (GetParam() < 15) {
    audio = ReadAudio(path, rate);
    seconds = static_cast<double>(audio.size() / 2) / rate;
  } else {
    const ModuleRender render = RenderModuleFile(ReadBytes(path), rate);
    EXPECT_EQ(render.log, "");
    audio = render.stereo;
    seconds = render.seconds;
    std::ostringstream log;
    openmpt::module module(ReadBytes(path), log);
    const std::string extension = path.extension().string().substr(1);
    std::string lower = extension;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_EQ(module.get_metadata("type"), lower);
    EXPECT_EQ(module.get_metadata("title"), entry.fields[1]);
  }
  EXPECT_EQ(static_cast<int>(std::floor(seconds)), entry.duration);
  if (GetParam() >= 15) {
    // A module ends by dying away, not with a cut: the last 10 ms before
    // silence are quiet. Its two sides differ: no module is mono.
    size_t last = audio.size() / 2;
    while (last > 0 && std::max(std::abs(audio[2 * last - 2]), std::abs(audio[2 * last - 1])) < 1e-4F)
      --last;
    ASSERT_GT(last, 441U);
    double tail = 0.0, mid = 0.0, side = 0.0;
    for (size_t i = last - 441; i < last; ++i)
      tail = std::max(tail, static_cast<double>(std::abs(audio[2 * i]) + std::abs(audio[2 * i + 1])) / 2);
    for (size_t i = 0; i < audio.size(); i += 2) {
      mid += std::pow(audio[i] + audio[i + 1], 2.0);
      side += std::pow(audio[i] - audio[i + 1], 2.0);
    }
    EXPECT_LE(20.0 * std::log10(tail), -40.0) << path;
    EXPECT_GT(10.0 * std::log10(side / mid), -30.0) << path;
  }
  const Loudness loudness = MeasureLoudness(audio, rate);
  EXPECT_NEAR(loudness.integrated, kTargetLoudness, 1.0);
  EXPECT_LE(loudness.truePeak, kPeakCeiling);
}

INSTANTIATE_TEST_SUITE_P(Playlist, CollectionFile, testing::Range(0, 30));

// Leads stay in a singable register in both versions of every piece.
TEST(Collection, NoLeadClimbsAboveMidi88) {
  for (const PieceBrief& piece : CollectionPieces()) {
    for (Version version : {Version::Original, Version::Remake}) {
      const Score score = Compose(piece, version);
      const Part* lead = score.Find(Role::Lead);
      ASSERT_NE(lead, nullptr) << piece.title;
      for (const NoteEvent& n : lead->notes)
        ASSERT_LE(n.pitch, 88) << piece.title << " row " << n.row;
    }
  }
}

// The ambient piece is played without crashes and without rolls, which
// would be laid on the clap as it has no snare.
TEST(Collection, AmbientPieceHasNoCrashesOrRolls) {
  const auto& pieces = CollectionPieces();
  const auto ambient = std::find_if(pieces.begin(), pieces.end(), [](const PieceBrief& p) {
    return p.movements.size() == 1 && p.movements.front().style == Style::Ambient;
  });
  ASSERT_NE(ambient, pieces.end());
  for (Version version : {Version::Original, Version::Remake}) {
    const Score score = Compose(*ambient, version);
    for (Role role : {Role::Crash, Role::Clap, Role::Snare}) {
      const Part* part = score.Find(role);
      EXPECT_TRUE(part == nullptr || part->notes.empty()) << static_cast<int>(role);
    }
  }
}

// Every piece has harmony of its own: no progression appears in two pieces.
TEST(Collection, NoProgressionIsSharedBetweenPieces) {
  std::map<std::vector<std::string>, std::string> owner;
  for (const PieceBrief& piece : CollectionPieces()) {
    for (const Movement& m : piece.movements) {
      for (const auto* progression : {&m.verse, &m.chorus, &m.bridge}) {
        const auto [it, fresh] = owner.try_emplace(*progression, piece.title);
        EXPECT_TRUE(fresh || it->second == piece.title) << piece.title << " and " << it->second;
      }
    }
  }
}

// Each movement's bridge chords are heard: the form of every piece, however
// short, keeps a bridge for each of its movements.
TEST(Collection, EveryMovementPlaysItsBridge) {
  for (const PieceBrief& piece : CollectionPieces()) {
    const Score score = Compose(piece, Version::Original);
    const auto bridges = std::count_if(score.form.begin(), score.form.end(),
                                       [](const Score::FormSection& s) { return s.kind == "bridge"; });
    EXPECT_GE(bridges, static_cast<long>(piece.movements.size())) << piece.title;
  }
}

TEST(Collection, ComposingAgainGivesTheSameBytes) {
  const fs::path again = fs::temp_directory_path() / ("moxvale-collection-" + std::to_string(::getpid()));
  BuildOptions options;
  options.out = again;
  options.only = 3;  // the shortest piece: both its files
  options.verbose = false;
  BuildCollection(options);
  for (int i : {2, 17}) {
    const Entry entry = Entries(CollectionPlaylist())[static_cast<size_t>(i)];
    std::string relative = entry.path;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    EXPECT_EQ(ReadBytes(again / relative), ReadBytes(OnDisk(entry.path))) << entry.path;
  }
  fs::remove_all(again);
}

}  // namespace
}  // namespace moxvale::collection
