// Chords named by Roman numerals, scales, and voice leading.
#pragma once

#include <string_view>
#include <vector>

namespace moxvale::collection {

struct Chord {
  int root = 0;                // semitones above the key's tonic
  std::vector<int> intervals;  // semitones above the root, the root (0) first
};

// "i", "bVI", "V7", "iv7", "Imaj7", "IVsus4", "ii7", "viidim", "Vsus2", "Iadd9".
// Upper case is a major triad, lower case a minor one.
Chord ParseChord(std::string_view numeral);

// The scale a melody walks on: natural minor or major, or a mode that colours
// one of them (Dorian and Phrygian minor, Lydian and Mixolydian major).
enum class Mode { Natural, Dorian, Phrygian, Lydian, Mixolydian };

// Pitch classes (relative to the tonic) of the scale.
const std::vector<int>& ScaleSteps(bool minor, Mode mode = Mode::Natural);

// The chord's notes, as many as `voices`, placed between `low` and `high` so
// that they move as little as possible from `previous` (empty at the start).
std::vector<int> VoiceChord(const Chord& chord, int tonic, int voices, int low, int high,
                            const std::vector<int>& previous);

// Whether a pitch class (relative to the tonic) belongs to the chord.
bool InChord(const Chord& chord, int pitchClass);

}  // namespace moxvale::collection
