/*
 * Parses Roman-numeral chord names into a tonic-relative root and an interval list, supplies the
 * seven-step scale for a mode, tests pitch-class membership and voices chords into concrete
 * pitches within a range. ParseChord yields the Chord values that InChord and VoiceChord read;
 * only VoiceChord adds a tonic, so chord roots stay relative to the key. VoiceChord picks the
 * stacking closest to the previous voicing, or nearest the middle of the range when there is none.
 */
#include "harmony.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

namespace moxvale::collection {
namespace {

// C++ remainder keeps the sign, so -1 % 12 is -1; adding 12 and reducing again gives 11, keeping
// every result in 0..11.
int Mod12(int v) {
  return ((v % 12) + 12) % 12;
}

}  // namespace

Chord ParseChord(std::string_view numeral) {
  Chord chord;
  size_t i = 0;
  int shift = 0;
  if (i < numeral.size() && (numeral[i] == 'b' || numeral[i] == '#')) {
    shift = numeral[i] == 'b' ? -1 : 1;
    ++i;
  }
  const size_t start = i;
  while (i < numeral.size() && std::string_view("IViv").find(numeral[i]) != std::string_view::npos) {
    ++i;
  }
  std::string roman(numeral.substr(start, i - start));
  // Quality comes from the first letter only, and the numeral is then uppercased for lookup, so
  // "iV" matches "IV" but gets a minor third.
  const bool upper = !roman.empty() && std::isupper(static_cast<unsigned char>(roman[0])) != 0;
  std::transform(roman.begin(), roman.end(), roman.begin(),
                 [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  static const std::vector<std::pair<std::string, int>> kDegrees = {
      {"I", 0}, {"II", 2}, {"III", 4}, {"IV", 5}, {"V", 7}, {"VI", 9}, {"VII", 11}};
  const auto found =
      std::find_if(kDegrees.begin(), kDegrees.end(), [&](const auto& d) { return d.first == roman; });
  if (found == kDegrees.end()) {
    throw std::invalid_argument("not a chord numeral: " + std::string(numeral));
  }
  chord.root = Mod12(found->second + shift);
  const std::string_view suffix = numeral.substr(i);
  chord.intervals = {0, upper ? 4 : 3, 7};
  // dim replaces the whole triad, so "Idim" also yields {0, 3, 6}.
  if (suffix == "dim") {
    chord.intervals = {0, 3, 6};
  } else if (suffix == "7") {
    chord.intervals.push_back(10);
  } else if (suffix == "maj7") {
    chord.intervals.push_back(11);
  } else if (suffix == "sus4") {
    chord.intervals[1] = 5;
  } else if (suffix == "sus2") {
    chord.intervals[1] = 2;
  } else if (suffix == "add9") {
    chord.intervals.push_back(14);
  } else if (!suffix.empty()) {
    throw std::invalid_argument("unknown chord suffix: " + std::string(numeral));
  }
  return chord;
}

// Only Natural consults the minor flag; every other mode returns its own steps whatever the flag
// says.
const std::vector<int>& ScaleSteps(bool minor, Mode mode) {
  static const std::vector<int> kMinor = {0, 2, 3, 5, 7, 8, 10};
  static const std::vector<int> kMajor = {0, 2, 4, 5, 7, 9, 11};
  static const std::vector<int> kDorian = {0, 2, 3, 5, 7, 9, 10};
  static const std::vector<int> kPhrygian = {0, 1, 3, 5, 7, 8, 10};
  static const std::vector<int> kLydian = {0, 2, 4, 6, 7, 9, 11};
  static const std::vector<int> kMixolydian = {0, 2, 4, 5, 7, 9, 10};
  switch (mode) {
    case Mode::Dorian:
      return kDorian;
    case Mode::Phrygian:
      return kPhrygian;
    case Mode::Lydian:
      return kLydian;
    case Mode::Mixolydian:
      return kMixolydian;
    case Mode::Natural:
      break;
  }
  return minor ? kMinor : kMajor;
}

bool InChord(const Chord& chord, int pitchClass) {
  for (int interval : chord.intervals) {
    if (Mod12(chord.root + interval) == Mod12(pitchClass)) {
      return true;
    }
  }
  return false;
}

std::vector<int> VoiceChord(const Chord& chord, int tonic, int voices, int low, int high,
                            const std::vector<int>& previous) {
  // The tones to sound: the chord's own first, doubled root when more voices
  // than tones are wanted, and the colour tones dropped first when fewer.
  std::vector<int> classes;
  for (int interval : chord.intervals) {
    classes.push_back(Mod12(tonic + chord.root + interval));
  }
  while (static_cast<int>(classes.size()) > voices) {
    // Drop the fifth before any tone that gives the chord its colour.
    classes.erase(classes.begin() + (classes.size() > 3 ? 2 : static_cast<long>(classes.size()) - 1));
  }
  while (static_cast<int>(classes.size()) < voices) {
    classes.push_back(classes.front());
  }
  std::vector<int> best;
  long bestCost = std::numeric_limits<long>::max();
  const int center = previous.empty() ? (low + high) / 2 : 0;
  // Each inversion puts classes[inversion] at the bottom and stacks the rest in cyclic order, each
  // at the nearest pitch above the one before.
  for (int inversion = 0; inversion < voices; ++inversion) {
    for (int base = low; base <= high; ++base) {
      if (Mod12(base) != classes[static_cast<size_t>(inversion)]) {
        continue;
      }
      std::vector<int> notes = {base};
      for (int v = 1; v < voices; ++v) {
        int pitch = notes.back() + 1;
        while (Mod12(pitch) != classes[static_cast<size_t>((inversion + v) % voices)]) {
          ++pitch;
        }
        notes.push_back(pitch);
      }
      // Notes only rise from a base of at least low, so checking the top note alone keeps the
      // whole voicing in range.
      if (notes.back() > high) {
        continue;
      }
      long cost = 0;
      if (previous.empty()) {
        int sum = 0;
        for (int n : notes)
          sum += n;
        // Integer average of the voicing, scored by its distance from the range centre.
        cost = std::labs(sum / voices - center);
      } else {
        for (size_t v = 0; v < notes.size(); ++v) {
          // When the previous voicing has fewer notes, the extra voices are measured against its
          // top note.
          cost += std::labs(notes[v] - previous[std::min(v, previous.size() - 1)]);
        }
      }
      // Strict less-than keeps the first voicing found on a tie, which favours lower inversions
      // and lower bases.
      if (cost < bestCost) {
        bestCost = cost;
        best = notes;
      }
    }
  }
  if (best.empty()) {
    throw std::invalid_argument("chord does not fit the range");
  }
  return best;
}

}  // namespace moxvale::collection
