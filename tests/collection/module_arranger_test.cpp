// The arranger's choices that the formats' limits force: a line that runs
// below what ProTracker can play moves by whole phrases, keeping its shape.
#include <gtest/gtest.h>

#include <vector>

#include "module_arranger.h"

namespace moxvale::collection {
namespace {

// The notes a channel plays, in order, from a song's patterns.
std::vector<int> ChannelNotes(const TrackerSong& song, int channel) {
  std::vector<int> notes;
  for (int order : song.orders) {
    for (int row = 0; row < song.patterns[static_cast<size_t>(order)].rows; ++row) {
      const int note = song.At(order, row, channel).note;
      if (note >= 0)
        notes.push_back(note);
    }
  }
  return notes;
}

TEST(ModuleArranger, MovesALowBasslineByWholePhrasesNeverNoteByNote) {
  Score score;
  score.rows = 128;
  score.endingRow = 112;
  // Two 64-row phrases; the first dips a fourth under ProTracker's lowest
  // bass note and would have leapt by sevenths had its notes been folded alone.
  const std::vector<int> line = {17, 14, 19, 12, 29, 33, 36, 38};
  Part bass{Role::Bass, 1, {}};
  for (size_t i = 0; i < line.size(); ++i)
    bass.notes.push_back({static_cast<int>(i) * 16, 8, line[i], 1.0F});
  score.parts.push_back(bass);
  const TrackerSong song = ArrangeModule(score, ModuleFormat::Mod, "low", MixLevels{});
  const std::vector<int> notes = ChannelNotes(song, 0);
  ASSERT_EQ(notes.size(), line.size());
  for (size_t i = 1; i < 4; ++i)
    EXPECT_EQ(notes[i] - notes[i - 1], line[i] - line[i - 1]) << "note " << i;
  for (size_t i = 5; i < line.size(); ++i)
    EXPECT_EQ(notes[i] - notes[i - 1], line[i] - line[i - 1]) << "note " << i;
  for (int note : notes) {
    EXPECT_GE(note, 48);
    EXPECT_LE(note, 83);
  }
}

}  // namespace
}  // namespace moxvale::collection
