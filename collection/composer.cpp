// The composer. A piece is a form of sections (intro, verse, chorus,
// breakdown, bridge, outro) over chord progressions; each section lays down
// drums, bass, chords, an arpeggio and a lead from per-style patterns and
// from motifs that stay the same in the original and in its remake.
#include "composer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "harmony.h"
#include "rng.h"

namespace moxvale::collection {
namespace {

constexpr int kStepsPerBar = 16;
constexpr int kLeadCeiling = 88;  // MIDI: the highest note a lead sings

// What one style plays in a bar. Drum rows: 'X' accent, 'x' normal, 'g'
// ghost, '.' nothing. Bass: 'R' root, 'O' octave, '5' fifth, '3' third,
// '7' seventh, '-' hold, '.' rest. Pad: 'X' strike, '-' hold, '.' rest.
struct StyleTraits {
  const char* kick;
  const char* snare;
  const char* clap;
  const char* hat;
  const char* openHat;
  const char* bass;
  const char* chorusBass;
  const char* pad;
  const char* arp;  // steps the arpeggio plays; empty = none
  double leadDensity;
  int leadCenter;
  int swingTicks;
  bool acidBass;
  bool dance;  // four to the floor: the kick comes in during the intro
};

const StyleTraits& Traits(Style style) {
  static const StyleTraits kSynthPop = {"X.......X.x.....",
                                        "....X.......X...",
                                        "",
                                        "x.x.x.x.x.x.x.x.",
                                        "",
                                        "R-R-R-R-R-R-R-O-",
                                        "R-RORRR-R-RORR5-",
                                        "X---------------",
                                        "x.x.x.x.x.x.x.x.",
                                        0.38,
                                        74,
                                        0,
                                        false,
                                        false};
  static const StyleTraits kAcid = {"X...X...X...X...",
                                    "",
                                    "....X.......X...",
                                    "x.x.x.x.x.x.x.x.",
                                    "..X...X...X...X.",
                                    "",
                                    "",
                                    "X-------........",
                                    "",
                                    0.22,
                                    72,
                                    0,
                                    true,
                                    true};
  static const StyleTraits kChiptune = {"X.....X...X.....",
                                        "....X.......X...",
                                        "",
                                        "x.x.x.x.x.x.x.x.",
                                        "",
                                        "R-O-R-O-R-O-R-O-",
                                        "R-O-R-O-5-O-R-O-",
                                        "X-----X-----X---",
                                        "",
                                        0.5,
                                        74,
                                        0,
                                        false,
                                        false};
  static const StyleTraits kDowntempo = {"X......x..X.....",
                                         "....X.......X...",
                                         "",
                                         "x.xgx.x.x.xgx.x.",
                                         "",
                                         "R-----.R--5-----",
                                         "R-----.R--5---O-",
                                         "X---------------",
                                         "x...x...x...x...",
                                         0.26,
                                         72,
                                         2,
                                         false,
                                         false};
  static const StyleTraits kItalo = {"X...X...X...X...",
                                     "....X.......X...",
                                     "....X.......X...",
                                     "..x...x...x...x.",
                                     "",
                                     "RORORORORORORORO",
                                     "RORORORO5O5ORORO",
                                     "X---------------",
                                     "xxxxxxxxxxxxxxxx",
                                     0.36,
                                     74,
                                     0,
                                     false,
                                     true};
  static const StyleTraits kDrumAndBass = {"X.........X.....",
                                           "....X.......X...",
                                           "",
                                           "x.xgx.x.x.xgx.xg",
                                           "",
                                           "R-------R-----5-",
                                           "R-------R--.O-5-",
                                           "X---------------",
                                           "x..x..x.x..x..x.",
                                           0.22,
                                           76,
                                           0,
                                           false,
                                           false};
  static const StyleTraits kAmbient = {"",
                                       "",
                                       "",
                                       "....x.......x...",
                                       "",
                                       "R---------------",
                                       "R-------5-------",
                                       "X---------------",
                                       "x.x.x.x.x.x.x.x.",
                                       0.16,
                                       76,
                                       0,
                                       false,
                                       false};
  static const StyleTraits kBallad = {"X.......X.x.....",
                                      "....X.......X...",
                                      "",
                                      "x.x.x.x.x.x.x.x.",
                                      "",
                                      "R-------5-------",
                                      "R-------5---3---",
                                      "X-------X-------",
                                      "",
                                      0.3,
                                      72,
                                      0,
                                      false,
                                      false};
  static const StyleTraits kFunk = {"X..x..X...X..x..",
                                    "....X..g.g..X..g",
                                    "",
                                    "xgxgxgxgxgxgxgxg",
                                    "..............X.",
                                    "R..RO..R.5.R7..R",
                                    "R.RRO..R.5.R7.OR",
                                    "..X-..X-..X-..X-",
                                    "",
                                    0.42,
                                    72,
                                    1,
                                    false,
                                    false};
  static const StyleTraits kHouse = {"X...X...X...X...",
                                     "",
                                     "....X.......X...",
                                     "x.x.x.x.x.x.x.x.",
                                     "..X...X...X...X.",
                                     "..R...R...R-..R.",
                                     "..R...R-..R-.OR.",
                                     "..X-..X-..X-..X-",
                                     "",
                                     0.3,
                                     74,
                                     1,
                                     false,
                                     true};
  static const StyleTraits kElectro = {"X.....X...X..X..",
                                       "....X.......X...",
                                       "....X.......X...",
                                       "xxxxxxxxxxxxxxxx",
                                       "",
                                       "R..R..R.R..R..O.",
                                       "R..R..R.R..R.5O.",
                                       "X---------------",
                                       "",
                                       0.32,
                                       72,
                                       0,
                                       false,
                                       false};
  static const StyleTraits kTrance = {"X...X...X...X...",
                                      "",
                                      "....X.......X...",
                                      "..x...x...x...x.",
                                      "..X...X...X...X.",
                                      ".RRR.RRR.RRR.RRR",
                                      ".RRR.RRR.RRR.RRR",
                                      "X---------------",
                                      "xxxxxxxxxxxxxxxx",
                                      0.3,
                                      76,
                                      0,
                                      false,
                                      true};
  static const StyleTraits kBreakbeat = {"X.X.......X.....",
                                         "....X..g.g..X...",
                                         "",
                                         "x.x.x.x.x.x.x.x.",
                                         "",
                                         "R-----R-R-----5-",
                                         "R-----R-R---O-5-",
                                         "X---------------",
                                         "x..x..x..x..x.x.",
                                         0.34,
                                         72,
                                         2,
                                         false,
                                         false};
  switch (style) {
    case Style::SynthPop:
      return kSynthPop;
    case Style::Acid:
      return kAcid;
    case Style::Chiptune:
      return kChiptune;
    case Style::Downtempo:
      return kDowntempo;
    case Style::Italo:
      return kItalo;
    case Style::DrumAndBass:
      return kDrumAndBass;
    case Style::Ambient:
      return kAmbient;
    case Style::Ballad:
      return kBallad;
    case Style::Funk:
      return kFunk;
    case Style::House:
      return kHouse;
    case Style::Electro:
      return kElectro;
    case Style::Trance:
      return kTrance;
    case Style::Breakbeat:
      return kBreakbeat;
  }
  return kSynthPop;
}

enum class SectionKind { Intro, Verse, Chorus, Breakdown, Bridge, Outro };

struct Section {
  SectionKind kind;
  int bars;
  int movement;
  int variation = 0;  // how many times this kind came before in the movement
};

// A motif: two bars of notes, each a step in the scale from the one before.
struct MotifNote {
  int step;    // 0..31
  int length;  // steps
  int move;    // scale steps from the previous note
};
using Motif = std::vector<MotifNote>;

Motif MakeMotif(Rng& rng, double density, bool legato) {
  Motif motif;
  for (int step = 0; step < 32; ++step) {
    double weight = step % 4 == 0 ? 1.7 : (step % 2 == 0 ? 1.0 : 0.4);
    if (step >= 28)
      weight *= 0.25;  // breathe before the next phrase
    if (step == 0 || rng.Chance(std::min(0.95, density * weight))) {
      motif.push_back({step, 1, 0});
    }
  }
  for (size_t i = 0; i < motif.size(); ++i) {
    const int next = i + 1 < motif.size() ? motif[i + 1].step : 32;
    const int gap = next - motif[i].step;
    motif[i].length = legato || gap <= 2 ? gap : std::max(1, gap - (rng.Chance(0.5) ? 1 : 0));
    motif[i].length = std::min(motif[i].length, 8);
    if (i == 0)
      continue;
    // Mostly steps, some skips, an arch: up in the first bar, down in the second.
    static const int kMoves[] = {-1, 1, -1, 1, 2, -2, 0, 3, -3, 1, -1, 4, 2, -2};
    int move = kMoves[rng.Below(static_cast<int>(std::size(kMoves)))];
    if (motif[i].step < 16 && move < 0 && rng.Chance(0.4))
      move = -move;
    if (motif[i].step >= 16 && move > 0 && rng.Chance(0.4))
      move = -move;
    motif[i].move = move;
  }
  return motif;
}

int FloorDiv(int a, int b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

class Composer {
 public:
  Composer(const PieceBrief& brief, Version version)
      : brief_(brief), version_(version), rng_(brief.seed + (version == Version::Remake ? 7 : 0)) {}

  Score Run();

 private:
  bool Remake() const { return version_ == Version::Remake; }
  Part& PartOf(Role role);
  void BuildForm(int bodyBars);
  void LayBar(const Section& section, int barInSection, int bar);
  void LayDrums(const Section& section, int barInSection, int row, const StyleTraits& t);
  void LayBass(const Section& section, int barInSection, int bar, int row, const StyleTraits& t);
  void LayPad(const Section& section, int bar, int row, const StyleTraits& t);
  void LayArp(const Section& section, int bar, int row, const StyleTraits& t);
  void LayLeadPhrase(const Section& section, int firstBar);
  void LayCounter(int firstBar, int bars, SectionKind kind);
  void LayEnding(int row, int rows);
  int PitchOfDegree(int movement, int degree, int base) const;
  int SnapToChord(int pitch, int bar) const;
  const Movement& MovementAt(int bar) const {
    return brief_.movements[static_cast<size_t>(barMovement_[bar])];
  }
  void Add(Role role, int row, int length, int pitch, float velocity);

  const PieceBrief& brief_;
  Version version_;
  Rng rng_;
  Score score_;
  std::vector<Section> form_;
  std::vector<Chord> barChord_;
  std::vector<int> barMovement_;
  std::vector<int> padPrevious_;
  std::vector<std::vector<Motif>> motifs_;  // per movement: verse, chorus, bridge
  std::vector<Rng> acidRiffs_;
};

Part& Composer::PartOf(Role role) {
  for (Part& p : score_.parts) {
    if (p.role == role)
      return p;
  }
  score_.parts.push_back({role, 1, {}});
  return score_.parts.back();
}

void Composer::Add(Role role, int row, int length, int pitch, float velocity) {
  if (length <= 0)
    return;
  // A tone that a snap to the chord pushed over the lead's ceiling goes down an octave.
  while ((role == Role::Lead || role == Role::Counter) && pitch > kLeadCeiling)
    pitch -= 12;
  PartOf(role).notes.push_back({row, length, pitch, std::clamp(velocity, 0.05F, 1.0F)});
}

// The sections, bar counts filled in, for `bodyBars` bars in all; each
// movement gets its share and its own arc of sections.
void Composer::BuildForm(int bodyBars) {
  int shares = 0;
  for (const Movement& m : brief_.movements)
    shares += m.share;
  int left = bodyBars;
  for (size_t m = 0; m < brief_.movements.size(); ++m) {
    const bool last = m + 1 == brief_.movements.size();
    const int bars = last ? left : bodyBars * brief_.movements[m].share / shares;
    left -= bars;
    std::vector<Section> sections;
    const int mi = static_cast<int>(m);
    const int introBars = Remake() ? 8 : 4;
    sections.push_back({SectionKind::Intro, m == 0 ? introBars : 2, mi});
    sections.push_back({SectionKind::Verse, 8, mi});
    sections.push_back({SectionKind::Chorus, 8, mi});
    const int outroBars = last ? 4 : 0;
    // The sections that extend a movement, in the order they are added.
    static const SectionKind kOriginalGrowth[] = {
        SectionKind::Verse,  SectionKind::Chorus, SectionKind::Breakdown, SectionKind::Bridge,
        SectionKind::Chorus, SectionKind::Verse,  SectionKind::Chorus,    SectionKind::Breakdown,
        SectionKind::Bridge, SectionKind::Chorus};
    static const SectionKind kRemakeGrowth[] = {
        SectionKind::Breakdown, SectionKind::Verse,     SectionKind::Chorus, SectionKind::Bridge,
        SectionKind::Chorus,    SectionKind::Breakdown, SectionKind::Verse,  SectionKind::Chorus,
        SectionKind::Bridge,    SectionKind::Chorus};
    const SectionKind* growth = Remake() ? kRemakeGrowth : kOriginalGrowth;
    int used = outroBars;
    for (const Section& s : sections)
      used += s.bars;
    for (size_t g = 0;; g = (g + 1) % 10) {
      const int len = growth[g] == SectionKind::Breakdown ? 4 : 8;
      if (used + len > bars)
        break;
      sections.push_back({growth[g], len, mi});
      used += len;
    }
    // Whatever is left lengthens the intro and the outro.
    int rest = bars - used;
    while (rest < 0 && sections.size() > 1) {  // too short for the basic arc: shorten the chorus
      const int cut = std::min(-rest, sections.back().bars - 2);
      sections.back().bars -= cut;
      rest += cut;
      if (cut == 0)
        break;
    }
    sections.front().bars += rest / 2;
    if (last) {
      sections.push_back({SectionKind::Outro, outroBars + rest - rest / 2, mi});
    } else {
      sections.back().bars += rest - rest / 2;
    }
    int counts[6] = {};
    for (Section& s : sections) {
      s.variation = counts[static_cast<int>(s.kind)]++;
      form_.push_back(s);
    }
  }
}

int Composer::PitchOfDegree(int movement, int degree, int base) const {
  const Movement& m = brief_.movements[static_cast<size_t>(movement)];
  const std::vector<int>& scale = ScaleSteps(m.minor);
  return base + m.tonic + 12 * FloorDiv(degree, 7) + scale[static_cast<size_t>(((degree % 7) + 7) % 7)];
}

int Composer::SnapToChord(int pitch, int bar) const {
  const Chord& chord = barChord_[static_cast<size_t>(bar)];
  const int tonic = MovementAt(bar).tonic;
  for (int d = 0; d <= 6; ++d) {
    if (InChord(chord, pitch - d - tonic))
      return pitch - d;
    if (InChord(chord, pitch + d - tonic))
      return pitch + d;
  }
  return pitch;
}

void Composer::LayDrums(const Section& section, int barInSection, int row, const StyleTraits& t) {
  const SectionKind kind = section.kind;
  const bool lastBar = barInSection == section.bars - 1;
  const bool fill =
      (barInSection % 8 == 7 || lastBar) && kind != SectionKind::Intro && kind != SectionKind::Outro;
  const int fillFrom = barInSection % 8 == 7 && section.bars >= 8 ? 8 : 12;
  bool kick = true, snare = true, hats = true, open = true, clap = true;
  switch (kind) {
    case SectionKind::Intro:
      snare = clap = open = false;
      kick = t.dance && barInSection >= section.bars / 2;
      break;
    case SectionKind::Verse:
      clap = Remake();
      break;
    case SectionKind::Chorus:
      break;
    case SectionKind::Breakdown:
      kick = clap = open = false;
      hats = barInSection >= section.bars / 2;
      snare = lastBar;  // the roll that leads back in
      break;
    case SectionKind::Bridge:
      open = false;
      break;
    case SectionKind::Outro:
      snare = clap = barInSection < section.bars / 2;
      open = false;
      kick = barInSection < section.bars - 1;
      break;
  }
  auto lay = [&](Role role, const char* pattern, bool on, float level) {
    if (!on || pattern[0] == '\0')
      return;
    for (int s = 0; s < kStepsPerBar; ++s) {
      const char c = pattern[s];
      if (c == '.')
        continue;
      if (fill && s >= fillFrom && (role == Role::Kick || role == Role::Snare || role == Role::Clap))
        continue;
      const float v = c == 'X' ? 1.0F : (c == 'x' ? 0.78F : 0.4F);
      Add(role, row + s, 1, 60, level * (v + 0.06F * rng_.Signed()));
    }
  };
  lay(Role::Kick, t.kick, kick, 1.0F);
  lay(Role::Snare, t.snare, snare, 0.95F);
  lay(Role::Clap, t.clap, clap, 0.9F);
  lay(Role::ClosedHat, t.hat, hats,
      kind == SectionKind::Intro || kind == SectionKind::Breakdown ? 0.6F : 0.8F);
  lay(Role::OpenHat, t.openHat, open, 0.75F);
  // Ambient music keeps its drums soft: no rolls and no crashes.
  const bool gentle = brief_.movements[static_cast<size_t>(section.movement)].style == Style::Ambient;
  if (fill && !gentle && (snare || kind == SectionKind::Breakdown)) {
    // A roll that climbs into the next bar; eights first, sixteenths at the end.
    const Role role = t.snare[0] != '\0' ? Role::Snare : Role::Clap;
    for (int s = fillFrom; s < kStepsPerBar; ++s) {
      if (s < 12 && s % 2 == 1)
        continue;
      Add(role, row + s, 1, 60,
          0.45F + 0.55F * static_cast<float>(s - fillFrom) / static_cast<float>(16 - fillFrom));
    }
  }
  const bool crash =
      !gentle && barInSection == 0 && kind != SectionKind::Intro && kind != SectionKind::Breakdown;
  if (crash) {
    Add(Role::Crash, row, 16, 60, 0.8F);
  }
}

void Composer::LayBass(const Section& section, int barInSection, int bar, int row, const StyleTraits& t) {
  if (section.kind == SectionKind::Breakdown)
    return;
  if (section.kind == SectionKind::Intro && barInSection < section.bars / 2)
    return;
  const Chord& chord = barChord_[static_cast<size_t>(bar)];
  const int tonic = MovementAt(bar).tonic;
  int root = 36 + ((tonic + chord.root) % 12);
  if (root > 45)
    root -= 12;
  if (t.acidBass) {
    // A riff of its own that repeats every bar on the chord's root.
    Rng riff = acidRiffs_[static_cast<size_t>(barMovement_[bar])];
    int held = -1;
    for (int s = 0; s < kStepsPerBar; ++s) {
      const double r = riff.Real();
      const double pick = riff.Real();
      const bool accent = riff.Chance(0.3);
      if (r < 0.16) {
        held = -1;
        continue;
      }
      if (r < 0.3 && held >= 0) {
        ++PartOf(Role::Bass).notes.back().length;
        continue;
      }
      static const int kOffsets[] = {0, 0, 0, 12, 12, 7, 10, 3};
      const int offset = kOffsets[static_cast<int>(pick * 8)];
      Add(Role::Bass, row + s, 1, root + offset, accent ? 1.0F : 0.7F);
      held = s;
    }
    return;
  }
  const char* pattern = section.kind == SectionKind::Chorus ? t.chorusBass : t.bass;
  const bool changeAhead = bar + 1 < static_cast<int>(barChord_.size()) &&
                           barChord_[static_cast<size_t>(bar + 1)].root != chord.root;
  for (int s = 0; s < kStepsPerBar; ++s) {
    const char c = pattern[s];
    if (c == '.' || c == '-')
      continue;
    int length = 1;
    while (s + length < kStepsPerBar && pattern[s + length] == '-')
      ++length;
    int pitch = root;
    switch (c) {
      case 'O':
        pitch = root + 12;
        break;
      case '5':
        pitch = root + 7;
        break;
      case '3':
        pitch = root + chord.intervals[1];
        break;
      case '7':
        pitch = root + 10;
        break;
      default:
        break;
    }
    if (changeAhead && s >= 14 && c != '-') {
      // Lead into the next chord from a step below.
      const int next = 36 + ((tonic + barChord_[static_cast<size_t>(bar + 1)].root) % 12);
      pitch = (next > 45 ? next - 12 : next) - (rng_.Chance(0.5) ? 1 : 2);
    }
    const float v = (s % 4 == 0 ? 1.0F : 0.82F) + 0.05F * rng_.Signed();
    Add(Role::Bass, row + s, length, pitch, v);
  }
}

void Composer::LayPad(const Section& section, int bar, int row, const StyleTraits& t) {
  const Chord& chord = barChord_[static_cast<size_t>(bar)];
  const int voices = Remake() ? 4 : 3;
  padPrevious_ = VoiceChord(chord, MovementAt(bar).tonic, voices, 53, 77, padPrevious_);
  PartOf(Role::Pad).voices = voices;
  const char* rhythm = section.kind == SectionKind::Breakdown || section.kind == SectionKind::Intro
                           ? "X---------------"
                           : t.pad;
  const float level = section.kind == SectionKind::Chorus ? 0.85F : 0.7F;
  for (int s = 0; s < kStepsPerBar; ++s) {
    if (rhythm[s] != 'X')
      continue;
    int length = 1;
    while (s + length < kStepsPerBar && rhythm[s + length] == '-')
      ++length;
    for (int pitch : padPrevious_) {
      Add(Role::Pad, row + s, length, pitch, level);
    }
  }
}

void Composer::LayArp(const Section& section, int bar, int row, const StyleTraits& t) {
  if (t.arp[0] == '\0')
    return;
  const bool wanted = section.kind == SectionKind::Chorus || section.kind == SectionKind::Breakdown ||
                      (Remake() && section.kind != SectionKind::Verse) ||
                      (section.kind == SectionKind::Intro && section.movement == 0);
  if (!wanted)
    return;
  const Chord& chord = barChord_[static_cast<size_t>(bar)];
  std::vector<int> tones;
  const int base = 60 + ((MovementAt(bar).tonic + chord.root) % 12);
  for (int octave = 0; octave < 2; ++octave) {
    for (int interval : chord.intervals)
      tones.push_back(base + 12 * octave + interval % 12);
  }
  std::sort(tones.begin(), tones.end());
  int index = 0;
  const int cycle = static_cast<int>(tones.size()) * 2 - 2;
  for (int s = 0; s < kStepsPerBar; ++s) {
    if (t.arp[s] == '.')
      continue;
    const int i = index % cycle;
    const int pitch = tones[static_cast<size_t>(i < static_cast<int>(tones.size()) ? i : cycle - i)];
    Add(Role::Arp, row + s, 1, pitch, s % 4 == 0 ? 0.8F : 0.6F);
    ++index;
  }
}

void Composer::LayLeadPhrase(const Section& section, int firstBar) {
  const Movement& m = brief_.movements[static_cast<size_t>(section.movement)];
  const StyleTraits& t = Traits(m.style);
  const int which = section.kind == SectionKind::Chorus ? 1 : (section.kind == SectionKind::Bridge ? 2 : 0);
  const Motif& motif = motifs_[static_cast<size_t>(section.movement)][static_cast<size_t>(which)];
  // Leads stay at or under MIDI 88: the register's centre, nine above it at most.
  const int center = t.leadCenter + (which == 1 ? 3 : 0);
  const float level = section.kind == SectionKind::Breakdown ? 0.7F : 0.95F;
  const int base = 12 * (center / 12) - 12;
  Rng vary(SubSeed(brief_.seed, 1000 + static_cast<uint64_t>(section.variation)));
  for (int pair = 0; pair * 2 < section.bars; ++pair) {
    const int barAt = firstBar + pair * 2;
    const int stage = section.bars <= 4 ? (pair == 0 ? 0 : 3) : pair % 4;
    // Start each pair of bars from the chord tone nearest the register's centre.
    int degree = 7 * ((center - base - m.tonic) / 12) + (stage == 2 ? 2 : 0);
    int previous = -1;
    for (size_t i = 0; i < motif.size(); ++i) {
      MotifNote n = motif[i];
      if (stage == 3 && n.step >= 16)
        break;
      if (barAt * kStepsPerBar + n.step >= (firstBar + section.bars) * kStepsPerBar)
        break;
      degree += n.move;
      if (stage == 1 && i + 2 >= motif.size())
        degree -= 2 * n.move;  // the answer turns the other way
      int pitch = PitchOfDegree(section.movement, degree, base);
      if (pitch > center + 9)
        degree -= 7, pitch -= 12;
      if (pitch < center - 9)
        degree += 7, pitch += 12;
      const int bar = barAt + n.step / kStepsPerBar;
      if (bar >= static_cast<int>(barChord_.size()))
        break;
      const bool strong = n.step % 8 == 0 || n.length >= 4;
      const int snapped = SnapToChord(pitch, bar);
      if (strong || std::abs(snapped - pitch) == 1)
        pitch = snapped;
      // Variations ornament long notes with a neighbour.
      if (section.variation >= 1 && n.length >= 4 && vary.Chance(0.5)) {
        const int half = n.length / 2;
        Add(Role::Lead, barAt * kStepsPerBar + n.step, half, pitch, level);
        const int neighbour = SnapToChord(PitchOfDegree(section.movement, degree + 1, base), bar);
        Add(Role::Lead, barAt * kStepsPerBar + n.step + half, n.length - half, neighbour, level * 0.85F);
        previous = pitch;
        continue;
      }
      const float accent = n.step % 4 == 0 ? 1.0F : 0.85F;
      Add(Role::Lead, barAt * kStepsPerBar + n.step, n.length, pitch, level * accent);
      previous = pitch;
    }
    if (stage == 3) {
      // The cadence: a long chord tone to close the phrase.
      const int bar = std::min(barAt + 1, static_cast<int>(barChord_.size()) - 1);
      const int pitch = SnapToChord(previous < 0 ? center : previous, bar);
      Add(Role::Lead, (barAt + 1) * kStepsPerBar, 12, pitch, level);
    }
  }
}

void Composer::LayCounter(int firstBar, int bars, SectionKind kind) {
  if (kind == SectionKind::Chorus) {
    // A second voice under the lead, a chord tone a third or so below it.
    const Part& lead = PartOf(Role::Lead);
    const int from = firstBar * kStepsPerBar;
    const int to = (firstBar + bars) * kStepsPerBar;
    std::vector<NoteEvent> harmony;
    for (const NoteEvent& n : lead.notes) {
      if (n.row < from || n.row >= to || n.length < 2)
        continue;
      const int bar = n.row / kStepsPerBar;
      int pitch = n.pitch - 3;
      while (!InChord(barChord_[static_cast<size_t>(bar)], pitch - MovementAt(bar).tonic) &&
             pitch > n.pitch - 9)
        --pitch;
      harmony.push_back({n.row, n.length, pitch, n.velocity * 0.6F});
    }
    for (const NoteEvent& n : harmony)
      Add(Role::Counter, n.row, n.length, n.pitch, n.velocity);
    return;
  }
  // Elsewhere a slow line on the chords' thirds, high up.
  for (int b = firstBar; b < firstBar + bars; ++b) {
    const Chord& chord = barChord_[static_cast<size_t>(b)];
    int pitch = 72 + ((MovementAt(b).tonic + chord.root + chord.intervals[1]) % 12);
    Add(Role::Counter, b * kStepsPerBar, kStepsPerBar, pitch, 0.5F);
  }
}

void Composer::LayEnding(int row, int rows) {
  const int lastBar = static_cast<int>(barChord_.size()) - 1;
  const Movement& m = MovementAt(lastBar);
  const Chord tonicChord = ParseChord(m.minor ? "i" : "I");
  const int voices = Remake() ? 4 : 3;
  // The final chord holds to the last row; the arranger and the remake's
  // renderer let it die away.
  const int hold = rows;
  for (int pitch : VoiceChord(tonicChord, m.tonic, voices, 53, 77, padPrevious_)) {
    Add(Role::Pad, row, hold, pitch, 0.8F);
  }
  Add(Role::Bass, row, hold, 36 + m.tonic % 12, 0.9F);
  Add(Role::Kick, row, 1, 60, 1.0F);
  if (m.style != Style::Ambient)
    Add(Role::Crash, row, hold, 60, 0.8F);
  const int center = Traits(m.style).leadCenter;
  int lead = 12 * (center / 12) + m.tonic;
  if (lead > center + 6)
    lead -= 12;
  Add(Role::Lead, row, hold, lead, 0.85F);
}

Score Composer::Run() {
  score_.palette = brief_.palette;
  score_.tempo = Remake() ? brief_.remakeTempo : brief_.tempo;
  score_.speed = 6;
  const double rowSeconds = score_.RowSeconds();
  const int seconds = Remake() ? brief_.remakeSeconds : brief_.moduleSeconds;
  // A module plays exactly its rows: land a little past the whole second.
  // A remake leaves a second and a half of reverb and fade after its rows.
  score_.rows = Remake() ? static_cast<int>(std::floor((seconds - 1.0) / rowSeconds))
                         : static_cast<int>(std::ceil((seconds + 0.2) / rowSeconds));
  const int bodyBars = score_.rows / kStepsPerBar - 1;
  const int endingRows = score_.rows - bodyBars * kStepsPerBar;
  score_.swingTicks = Traits(brief_.movements.front().style).swingTicks;
  score_.seed = brief_.seed;
  score_.bassSlides = Traits(brief_.movements.front().style).acidBass ? 0.45 : 0.05 + 0.15 * rng_.Real();

  for (size_t m = 0; m < brief_.movements.size(); ++m) {
    const Movement& mv = brief_.movements[m];
    const StyleTraits& t = Traits(mv.style);
    std::vector<Motif> motifs;
    for (uint64_t which = 0; which < 3; ++which) {
      Rng motifRng(SubSeed(brief_.seed, m * 16 + which));
      const double density = t.leadDensity * (which == 1 ? 0.85 : 1.0);
      motifs.push_back(MakeMotif(motifRng, density, which == 1 || mv.style == Style::Ambient));
    }
    motifs_.push_back(std::move(motifs));
    acidRiffs_.emplace_back(SubSeed(brief_.seed, m * 16 + 9));
  }

  BuildForm(bodyBars);
  for (const Section& s : form_) {
    const Movement& m = brief_.movements[static_cast<size_t>(s.movement)];
    const std::vector<std::string>& progression =
        s.kind == SectionKind::Chorus ? m.chorus : (s.kind == SectionKind::Bridge ? m.bridge : m.verse);
    for (int b = 0; b < s.bars; ++b) {
      barChord_.push_back(ParseChord(progression[static_cast<size_t>(b) % progression.size()]));
      barMovement_.push_back(s.movement);
    }
  }
  int bar = 0;
  for (const Section& s : form_) {
    const StyleTraits& t = Traits(brief_.movements[static_cast<size_t>(s.movement)].style);
    for (int b = 0; b < s.bars; ++b) {
      const int row = (bar + b) * kStepsPerBar;
      if (t.kick[0] != '\0' || t.hat[0] != '\0')
        LayDrums(s, b, row, t);
      LayBass(s, b, bar + b, row, t);
      LayPad(s, bar + b, row, t);
      LayArp(s, bar + b, row, t);
    }
    const bool lead = s.kind == SectionKind::Verse || s.kind == SectionKind::Chorus ||
                      s.kind == SectionKind::Bridge ||
                      (s.kind == SectionKind::Breakdown && s.variation % 2 == 1);
    if (lead)
      LayLeadPhrase(s, bar);
    if (Remake() && s.kind != SectionKind::Intro && s.kind != SectionKind::Outro)
      LayCounter(bar, s.bars, s.kind);
    bar += s.bars;
  }
  score_.endingRow = bar * kStepsPerBar;
  LayEnding(bar * kStepsPerBar, endingRows);
  for (Part& p : score_.parts) {
    std::stable_sort(p.notes.begin(), p.notes.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.row < b.row; });
  }
  return std::move(score_);
}

}  // namespace

Score Compose(const PieceBrief& brief, Version version) {
  return Composer(brief, version).Run();
}

}  // namespace moxvale::collection
