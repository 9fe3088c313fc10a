// The composer. A piece is a form of sections (intro, verse, chorus,
// breakdown, bridge, outro) over chord progressions; each section lays down
// drums, bass, chords, an arpeggio and a lead from per-style patterns and
// from motifs that stay the same in the original and in its remake.
#include "composer.h"

#include <algorithm>
#include <array>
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

// Build: a few bars that rise into a chorus over a pedal bass. Interlude: an
// instrumental stretch on the arpeggio and percussion. Lift: the last chorus,
// a step higher. Bridge: the contrast, with its own chords, a half-time
// groove and a lower lead.
enum class SectionKind { Intro, Verse, Build, Chorus, Breakdown, Bridge, Interlude, Lift, Outro };
constexpr int kSectionKinds = 9;

// A step of a form plan; optional steps are the first to go in a short piece.
struct PlanStep {
  SectionKind kind;
  int bars;
  bool optional = false;
};

struct Section {
  SectionKind kind;
  int bars;
  int movement;
  int variation = 0;  // how many times this kind came before in the movement
  int shift = 0;      // semitones the key is raised (a lifted last chorus)
};

// The forms a movement may take, after its intro and before its outro.
const std::vector<std::vector<PlanStep>>& FormPlans() {
  using enum SectionKind;
  static const std::vector<std::vector<PlanStep>> kPlans = {
      // A song that builds into each chorus.
      {{Intro, 4},
       {Verse, 8},
       {Build, 4, true},
       {Chorus, 8},
       {Verse, 8, true},
       {Chorus, 8, true},
       {Breakdown, 8, true},
       {Bridge, 8},
       {Build, 4, true},
       {Lift, 8}},
      // A long first verse, an interlude, a big bridge.
      {{Intro, 8},
       {Verse, 16},
       {Chorus, 8},
       {Interlude, 8, true},
       {Verse, 8, true},
       {Chorus, 8, true},
       {Bridge, 12},
       {Breakdown, 4, true},
       {Lift, 8}},
      // A cold open on the chorus.
      {{Intro, 4},
       {Chorus, 8},
       {Verse, 8},
       {Build, 4, true},
       {Chorus, 8, true},
       {Interlude, 8, true},
       {Bridge, 8},
       {Breakdown, 8, true},
       {Lift, 16}},
      // A slow burner that keeps its chorus back.
      {{Intro, 8},
       {Verse, 8},
       {Breakdown, 4, true},
       {Verse, 8, true},
       {Bridge, 8},
       {Build, 4},
       {Chorus, 8},
       {Interlude, 4, true},
       {Lift, 12}},
      // Verse, verse, bridge, verse, then the chorus at last.
      {{Intro, 4},
       {Verse, 8},
       {Verse, 8, true},
       {Bridge, 8},
       {Verse, 8, true},
       {Interlude, 4, true},
       {Chorus, 12},
       {Build, 4, true},
       {Lift, 8}},
  };
  return kPlans;
}

// Sections a long movement repeats, in turn, before its last three steps.
constexpr SectionKind kExtensions[] = {SectionKind::Verse,     SectionKind::Chorus, SectionKind::Interlude,
                                       SectionKind::Breakdown, SectionKind::Verse,  SectionKind::Bridge,
                                       SectionKind::Build,     SectionKind::Chorus};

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
  void LayPercussion(const Section& section, int barInSection, int row);
  std::vector<Section> PlanMovement(int movement, int bars, bool last);
  int PitchOfDegree(int movement, int degree, int base, int shift = 0) const;
  int TonicAt(int bar) const { return MovementAt(bar).tonic + barShift_[static_cast<size_t>(bar)]; }
  float Energy(const Section& section, int barInSection) const;
  int SnapToChord(int pitch, int bar, int step) const;
  // The chord sounding at `step` (0..15) of `bar`: a bar may hold two.
  const Chord& ChordAt(int bar, int step) const {
    return (step >= kStepsPerBar / 2 ? lateChord_ : barChord_)[static_cast<size_t>(bar)];
  }
  bool SplitBar(int bar) const {
    return barChord_[static_cast<size_t>(bar)].root != lateChord_[static_cast<size_t>(bar)].root ||
           barChord_[static_cast<size_t>(bar)].intervals != lateChord_[static_cast<size_t>(bar)].intervals;
  }
  const Movement& MovementAt(int bar) const {
    return brief_.movements[static_cast<size_t>(barMovement_[bar])];
  }
  void Add(Role role, int row, int length, int pitch, float velocity);

  const PieceBrief& brief_;
  Version version_;
  Rng rng_;
  Score score_;
  std::vector<Section> form_;
  std::vector<Chord> barChord_;   // each bar's chord, or its first half's
  std::vector<Chord> lateChord_;  // the chord of each bar's second half
  std::vector<int> barMovement_;
  std::vector<int> barShift_;
  float barEnergy_ = 1.0F;                                 // of the bar being laid
  std::vector<std::string> rimPatterns_, shakerPatterns_;  // per movement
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

// A movement's sections for `bars` bars: one of the form plans, cut down to
// its core for a short movement or lengthened with repeats for a long one.
std::vector<Section> Composer::PlanMovement(int movement, int bars, bool last) {
  const auto& plans = FormPlans();
  const size_t which = static_cast<size_t>(brief_.form + movement) % plans.size();
  std::vector<PlanStep> plan = plans[which];
  if (movement > 0)
    plan.front().bars = 2;  // a later movement's intro is a short turn into it
  else if (Remake())
    plan.front().bars = 4;  // the remake's melody comes in at bar 5
  const int outro = last ? 4 : 0;
  auto total = [&] {
    int sum = outro;
    for (const PlanStep& p : plan)
      sum += p.bars;
    return sum;
  };
  // Too long: drop optional steps from the end, then halve the longest.
  for (size_t i = plan.size(); i-- > 0 && total() > bars;) {
    if (plan[i].optional)
      plan.erase(plan.begin() + static_cast<long>(i));
  }
  while (total() > bars) {
    auto longest = std::max_element(plan.begin(), plan.end(),
                                    [](const PlanStep& x, const PlanStep& y) { return x.bars < y.bars; });
    if (longest->bars <= 2)
      break;
    longest->bars = longest->bars > 8 ? 8 : longest->bars / 2;
  }
  // Too short: repeat sections before the last three steps.
  Rng extend(SubSeed(brief_.seed, 41 + static_cast<uint64_t>(movement)));
  size_t next = static_cast<size_t>(extend.Below(static_cast<int>(std::size(kExtensions))));
  while (bars - total() >= 4) {
    SectionKind kind = kExtensions[next++ % std::size(kExtensions)];
    const size_t at = plan.size() - std::min<size_t>(3, plan.size() - 1);
    if (kind == plan[at - 1].kind || kind == plan[at].kind)
      kind = kExtensions[next++ % std::size(kExtensions)];  // no section twice in a row
    int length = kind == SectionKind::Build || kind == SectionKind::Breakdown ? 4 : 8;
    if (bars - total() >= 16 && extend.Chance(0.3))
      length = kind == SectionKind::Build ? 4 : 16;
    if (length > bars - total())
      length = 4;
    plan.insert(plan.begin() + static_cast<long>(at), {kind, length});
  }
  std::vector<Section> sections;
  for (const PlanStep& p : plan)
    sections.push_back({p.kind, p.bars, movement});
  const int rest = bars - total();
  if (last) {
    sections.push_back({SectionKind::Outro, outro + rest, movement});
  } else {
    sections.back().bars += rest;
  }
  const int lift = extend.Chance(0.5) ? 2 : 1;
  std::array<int, kSectionKinds> counts{};
  for (Section& s : sections) {
    s.variation = counts[static_cast<size_t>(s.kind)]++;
    if (s.kind == SectionKind::Bridge)
      s.shift = brief_.movements[static_cast<size_t>(movement)].bridgeKey;  // a bridge in a key of its own
    if (s.kind == SectionKind::Lift ||
        (s.kind == SectionKind::Outro && counts[static_cast<size_t>(SectionKind::Lift)] > 0))
      s.shift = lift;
  }
  return sections;
}

// The sections, bar counts filled in, for `bodyBars` bars in all; each
// movement gets its share and its own plan.
void Composer::BuildForm(int bodyBars) {
  int shares = 0;
  for (const Movement& m : brief_.movements)
    shares += m.share;
  int left = bodyBars;
  for (size_t m = 0; m < brief_.movements.size(); ++m) {
    const bool last = m + 1 == brief_.movements.size();
    const int bars = last ? left : bodyBars * brief_.movements[m].share / shares;
    left -= bars;
    for (const Section& s : PlanMovement(static_cast<int>(m), bars, last))
      form_.push_back(s);
  }
}

// How hard a bar is played: sections differ, a build rises to its end.
float Composer::Energy(const Section& section, int barInSection) const {
  const float through =
      section.bars > 1 ? static_cast<float>(barInSection) / static_cast<float>(section.bars - 1) : 1.0F;
  switch (section.kind) {
    case SectionKind::Intro:
      // A remake's short intro opens near full strength; a module's grows.
      return Remake() ? 0.8F + 0.15F * through : 0.45F + 0.15F * through;
    case SectionKind::Verse:
      return 0.62F;
    case SectionKind::Build:
      return 0.5F + 0.5F * through;
    case SectionKind::Chorus:
    case SectionKind::Lift:
      return 1.0F;
    case SectionKind::Breakdown:
      return 0.35F;
    case SectionKind::Bridge:
      return 0.55F;
    case SectionKind::Interlude:
      return 0.5F;
    case SectionKind::Outro:
      return 0.85F - 0.2F * through;
  }
  return 1.0F;
}

int Composer::PitchOfDegree(int movement, int degree, int base, int shift) const {
  const Movement& m = brief_.movements[static_cast<size_t>(movement)];
  const std::vector<int>& scale = ScaleSteps(m.minor, m.mode);
  return base + m.tonic + shift + 12 * FloorDiv(degree, 7) +
         scale[static_cast<size_t>(((degree % 7) + 7) % 7)];
}

int Composer::SnapToChord(int pitch, int bar, int step) const {
  const Chord& chord = ChordAt(bar, step);
  const int tonic = TonicAt(bar);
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
  // Ambient music keeps its drums soft: no rolls and no crashes.
  const bool gentle = brief_.movements[static_cast<size_t>(section.movement)].style == Style::Ambient;
  const bool fill = !gentle && (barInSection % 8 == 7 || lastBar) && kind != SectionKind::Intro &&
                    kind != SectionKind::Outro && kind != SectionKind::Build;
  const int fillFrom = barInSection % 8 == 7 && section.bars >= 8 ? 8 : 12;
  const float energy = Energy(section, barInSection);
  bool kick = true, snare = true, hats = true, open = true, clap = true;
  const char* kickPattern = t.kick;
  const char* snarePattern = t.snare;
  switch (kind) {
    case SectionKind::Intro:
      snare = clap = open = false;
      kick = (t.dance || Remake()) && barInSection >= section.bars / 2;
      break;
    case SectionKind::Verse:
      clap = Remake();
      open = section.variation % 2 == 1;
      break;
    case SectionKind::Build:
      // Quarter-note kicks and no hats: the roll carries it.
      kickPattern = "X...X...X...X...";
      snare = clap = hats = open = false;
      break;
    case SectionKind::Chorus:
    case SectionKind::Lift:
      break;
    case SectionKind::Breakdown:
      kick = clap = open = false;
      hats = barInSection >= section.bars / 2;
      snare = false;
      break;
    case SectionKind::Bridge:
      // Half time: the backbeat on three.
      kickPattern = "X.........X.....";
      snarePattern = "........X.......";
      open = clap = false;
      hats = section.variation % 2 == 0;
      break;
    case SectionKind::Interlude:
      snare = clap = false;
      kick = t.dance;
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
      Add(role, row + s, 1, 60, energy * level * (v + 0.06F * rng_.Signed()));
    }
  };
  // The remake's drummer plays the same groove anew: ghost hats between the
  // written ones and a kick that pushes into the next bar in full sections.
  std::string kicks = kickPattern, hatLine = t.hat;
  if (Remake() && !gentle) {
    for (size_t s = 1; s < hatLine.size(); s += 2) {
      if (hatLine[s] == '.')
        hatLine[s] = 'g';
    }
    const bool full = kind == SectionKind::Chorus || kind == SectionKind::Lift;
    if (full && kicks.size() == 16 && kicks[14] == '.' && barInSection % 2 == 1)
      kicks[14] = 'x';
  }
  lay(Role::Kick, kicks.c_str(), kick, 1.0F);
  lay(Role::Snare, snarePattern, snare && t.snare[0] != '\0', 0.95F);
  lay(Role::Clap, t.clap, clap, 0.9F);
  lay(Role::ClosedHat, hatLine.c_str(), hats,
      kind == SectionKind::Intro || kind == SectionKind::Breakdown ? 0.6F : 0.8F);
  lay(Role::OpenHat, t.openHat, open, 0.75F);
  const Role roll = t.snare[0] != '\0' ? Role::Snare : Role::Clap;
  if (kind == SectionKind::Build && !gentle) {
    // A roll over the whole build: quarters, then eighths, then sixteenths.
    const int every = barInSection * 4 < section.bars ? 4 : (barInSection * 2 < section.bars ? 2 : 1);
    for (int s = 0; s < kStepsPerBar; s += every) {
      const float rise = (static_cast<float>(barInSection) + static_cast<float>(s) / 16.0F) /
                         static_cast<float>(section.bars);
      Add(roll, row + s, 1, 60, 0.35F + 0.6F * rise);
    }
  }
  if (fill) {
    // Fills vary: a roll, toms falling, a stutter of kick and snare, or a gap.
    Rng pick(SubSeed(brief_.seed, 500 + static_cast<uint64_t>(row)));
    const int type = pick.Below(4);
    for (int s = fillFrom; s < kStepsPerBar; ++s) {
      const float rise = 0.45F + 0.55F * static_cast<float>(s - fillFrom) / static_cast<float>(16 - fillFrom);
      switch (type) {
        case 0:
          if (s >= 12 || s % 2 == 0)
            Add(roll, row + s, 1, 60, rise);
          break;
        case 1:
          if (s % 2 == 0 || s >= 14)
            Add(Role::Tom, row + s, 1, 67 - (s - fillFrom), rise);
          break;
        case 2:
          if (s % 3 == 0)
            Add(Role::Kick, row + s, 1, 60, 0.9F);
          else if (s % 3 == 2)
            Add(roll, row + s, 1, 60, rise);
          break;
        default:
          if (s == fillFrom)
            Add(roll, row + s, 1, 60, 0.9F);  // one hit, then a breath before the next bar
          break;
      }
    }
  }
  const bool crash = !gentle && barInSection == 0 &&
                     (kind == SectionKind::Chorus || kind == SectionKind::Lift ||
                      (kind == SectionKind::Verse && section.variation == 0) || kind == SectionKind::Bridge ||
                      kind == SectionKind::Outro);
  if (crash) {
    Add(Role::Crash, row, 16, 60, 0.8F * energy);
  }
  LayPercussion(section, barInSection, row);
}

// The piece's own percussion: a rim (or cowbell, or clave) figure, a
// shaker, and toms that talk in the bridge.
void Composer::LayPercussion(const Section& section, int barInSection, int row) {
  const SectionKind kind = section.kind;
  const std::string& rim = rimPatterns_[static_cast<size_t>(section.movement)];
  const std::string& shaker = shakerPatterns_[static_cast<size_t>(section.movement)];
  const float energy = Energy(section, barInSection);
  const bool rimOn = kind == SectionKind::Verse || kind == SectionKind::Bridge ||
                     kind == SectionKind::Interlude || (kind == SectionKind::Lift && barInSection % 2 == 1);
  const bool shakerOn = kind == SectionKind::Chorus || kind == SectionKind::Lift ||
                        kind == SectionKind::Interlude || kind == SectionKind::Build ||
                        (kind == SectionKind::Intro && barInSection >= section.bars * 3 / 4);
  for (int s = 0; s < kStepsPerBar; ++s) {
    if (rimOn && rim[static_cast<size_t>(s)] != '.')
      Add(Role::Rim, row + s, 1, 60, energy * (rim[static_cast<size_t>(s)] == 'X' ? 0.9F : 0.65F));
    if (shakerOn && shaker[static_cast<size_t>(s)] != '.')
      Add(Role::Shaker, row + s, 1, 60, energy * (shaker[static_cast<size_t>(s)] == 'X' ? 0.85F : 0.55F));
  }
  if (kind == SectionKind::Bridge && barInSection % 2 == 1) {
    // A tom answer on the last beat of every other bar.
    for (int s : {12, 14, 15})
      Add(Role::Tom, row + s, 1, s == 12 ? 64 : 60, 0.7F * energy);
  }
}

void Composer::LayBass(const Section& section, int barInSection, int bar, int row, const StyleTraits& t) {
  if (section.kind == SectionKind::Breakdown)
    return;
  if (section.kind == SectionKind::Intro && barInSection < section.bars / 2)
    return;
  const int tonic = TonicAt(bar);
  auto rootAt = [&](int step) {
    const int root = 36 + ((tonic + ChordAt(bar, step).root) % 12);
    return root > 45 ? root - 12 : root;
  };
  int root = rootAt(0);
  const float energy = Energy(section, barInSection);
  if (section.kind == SectionKind::Build) {
    // A pedal: eighths on the key's tonic under the moving chords.
    const int pedal = 36 + tonic % 12 - (tonic % 12 > 9 ? 12 : 0);
    for (int s = 0; s < kStepsPerBar; s += 2)
      Add(Role::Bass, row + s, 2, pedal, energy * (s % 4 == 0 ? 1.0F : 0.8F));
    return;
  }
  if (section.kind == SectionKind::Bridge) {
    // Half time: the root held, the fifth to turn.
    Add(Role::Bass, row, 10, root, energy);
    Add(Role::Bass, row + 12, 4, SplitBar(bar) ? rootAt(12) : root + 7, energy * 0.85F);
    return;
  }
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
      Add(Role::Bass, row + s, 1, rootAt(s) + offset, accent ? 1.0F : 0.7F);
      held = s;
    }
    return;
  }
  const char* pattern =
      section.kind == SectionKind::Chorus || section.kind == SectionKind::Lift ? t.chorusBass : t.bass;
  const bool changeAhead =
      bar + 1 < static_cast<int>(barChord_.size()) &&
      barChord_[static_cast<size_t>(bar + 1)].root != lateChord_[static_cast<size_t>(bar)].root;
  for (int s = 0; s < kStepsPerBar; ++s) {
    const char c = pattern[s];
    if (c == '.' || c == '-')
      continue;
    const Chord& chord = ChordAt(bar, s);
    root = rootAt(s);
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
      const int next = 36 + ((TonicAt(bar + 1) + barChord_[static_cast<size_t>(bar + 1)].root) % 12);
      pitch = (next > 45 ? next - 12 : next) - (rng_.Chance(0.5) ? 1 : 2);
    }
    const float v = (s % 4 == 0 ? 1.0F : 0.82F) + 0.05F * rng_.Signed();
    Add(Role::Bass, row + s, length, pitch, v * energy);
  }
}

void Composer::LayPad(const Section& section, int bar, int row, const StyleTraits& t) {
  const int voices = Remake() ? 4 : 3;
  padPrevious_ = VoiceChord(barChord_[static_cast<size_t>(bar)], TonicAt(bar), voices, 53, 77, padPrevious_);
  const std::vector<int> early = padPrevious_;
  const bool split = SplitBar(bar);
  if (split)
    padPrevious_ =
        VoiceChord(lateChord_[static_cast<size_t>(bar)], TonicAt(bar), voices, 53, 77, padPrevious_);
  PartOf(Role::Pad).voices = voices;
  const char* rhythm = t.pad;
  if (section.kind == SectionKind::Breakdown || section.kind == SectionKind::Intro ||
      section.kind == SectionKind::Bridge)
    rhythm = "X---------------";
  else if (section.kind == SectionKind::Build)
    rhythm = "X--.X--.X--.X--.";
  // The chord bed is meant to be heard: close under the lead in a chorus.
  const float level =
      section.kind == SectionKind::Chorus || section.kind == SectionKind::Lift ? 0.95F : 0.82F;
  const int half = kStepsPerBar / 2;
  for (int s = 0; s < kStepsPerBar; ++s) {
    // A bar of two chords strikes the second on its third beat.
    const bool strike = rhythm[s] == 'X' || (split && s == half && rhythm[s] != '.');
    if (!strike)
      continue;
    int length = 1;
    while (s + length < kStepsPerBar && rhythm[s + length] == '-' &&
           !(split && s < half && s + length == half))
      ++length;
    for (int pitch : split&& s < half ? early : padPrevious_) {
      Add(Role::Pad, row + s, length, pitch, level * (0.25F + 0.75F * barEnergy_));
    }
  }
}

void Composer::LayArp(const Section& section, int bar, int row, const StyleTraits& t) {
  if (t.arp[0] == '\0')
    return;
  const bool wanted = section.kind == SectionKind::Chorus || section.kind == SectionKind::Breakdown ||
                      section.kind == SectionKind::Lift || section.kind == SectionKind::Interlude ||
                      section.kind == SectionKind::Build ||
                      (Remake() && section.kind != SectionKind::Verse) ||
                      (section.kind == SectionKind::Intro && section.movement == 0);
  if (!wanted)
    return;
  std::vector<int> tones;
  int cycle = 0;
  auto tonesAt = [&](int step) {
    const Chord& chord = ChordAt(bar, step);
    tones.clear();
    const int base = 60 + ((TonicAt(bar) + chord.root) % 12);
    for (int octave = 0; octave < 2; ++octave) {
      for (int interval : chord.intervals)
        tones.push_back(base + 12 * octave + interval % 12);
    }
    std::sort(tones.begin(), tones.end());
    cycle = static_cast<int>(tones.size()) * 2 - 2;
  };
  tonesAt(0);
  int index = 0;
  for (int s = 0; s < kStepsPerBar; ++s) {
    if (s == kStepsPerBar / 2 && SplitBar(bar))
      tonesAt(s);
    if (t.arp[s] == '.')
      continue;
    const int i = index % cycle;
    const int pitch = tones[static_cast<size_t>(i < static_cast<int>(tones.size()) ? i : cycle - i)];
    Add(Role::Arp, row + s, 1, pitch, (s % 4 == 0 ? 0.8F : 0.6F) * barEnergy_);
    ++index;
  }
}

void Composer::LayLeadPhrase(const Section& section, int firstBar) {
  const Movement& m = brief_.movements[static_cast<size_t>(section.movement)];
  const StyleTraits& t = Traits(m.style);
  const bool chorus = section.kind == SectionKind::Chorus || section.kind == SectionKind::Lift;
  const int which = chorus ? 1 : (section.kind == SectionKind::Bridge ? 2 : 0);
  const Motif& motif = motifs_[static_cast<size_t>(section.movement)][static_cast<size_t>(which)];
  // Leads stay at or under MIDI 88: the register's centre, nine above it at most.
  // The bridge sings lower, for contrast.
  const int center = t.leadCenter + (which == 1 ? 3 : 0) - (which == 2 ? 5 : 0);
  const float level = 0.95F * (0.3F + 0.7F * Energy(section, 0));
  const int base = 12 * (center / 12) - 12;
  Rng vary(SubSeed(brief_.seed, 1000 + static_cast<uint64_t>(section.variation)));
  for (int pair = 0; pair * 2 < section.bars; ++pair) {
    const int barAt = firstBar + pair * 2;
    const int stage = section.bars <= 4 ? (pair == 0 ? 0 : 3) : pair % 4;
    // Start each pair of bars from the chord tone nearest the register's centre.
    int degree = 7 * ((center - base - m.tonic - section.shift) / 12) + (stage == 2 ? 2 : 0);
    int previous = -1;
    for (size_t i = 0; i < motif.size(); ++i) {
      MotifNote n = motif[i];
      if (stage == 3 && n.step >= 16)
        break;
      if (barAt * kStepsPerBar + n.step >= (firstBar + section.bars) * kStepsPerBar)
        break;
      // A repeated section answers its call with the motif upside down.
      const bool inverted = stage == 1 && section.variation % 2 == 1;
      degree += inverted ? -n.move : n.move;
      if (stage == 1 && !inverted && i + 2 >= motif.size())
        degree -= 2 * n.move;  // the answer turns the other way
      int pitch = PitchOfDegree(section.movement, degree, base, section.shift);
      if (pitch > center + 9)
        degree -= 7, pitch -= 12;
      if (pitch < center - 9)
        degree += 7, pitch += 12;
      const int bar = barAt + n.step / kStepsPerBar;
      if (bar >= static_cast<int>(barChord_.size()))
        break;
      const bool strong = n.step % 8 == 0 || n.length >= 4;
      const int snapped = SnapToChord(pitch, bar, n.step % kStepsPerBar);
      if (strong || std::abs(snapped - pitch) == 1)
        pitch = snapped;
      // Variations ornament long notes with a neighbour.
      if (section.variation >= 1 && n.length >= 4 && vary.Chance(0.5)) {
        const int half = n.length / 2;
        Add(Role::Lead, barAt * kStepsPerBar + n.step, half, pitch, level);
        const int neighbour = SnapToChord(PitchOfDegree(section.movement, degree + 1, base, section.shift),
                                          bar, (n.step + half) % kStepsPerBar);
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
      const int pitch = SnapToChord(previous < 0 ? center : previous, bar, 0);
      Add(Role::Lead, (barAt + 1) * kStepsPerBar, 12, pitch, level);
    }
  }
}

void Composer::LayCounter(int firstBar, int bars, SectionKind kind) {
  if (kind == SectionKind::Chorus || kind == SectionKind::Lift) {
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
      while (!InChord(ChordAt(bar, n.row % kStepsPerBar), pitch - TonicAt(bar)) && pitch > n.pitch - 9)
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
    int pitch = 72 + ((TonicAt(b) + chord.root + chord.intervals[1]) % 12);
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
  const int tonic = TonicAt(lastBar);
  for (int pitch : VoiceChord(tonicChord, tonic, voices, 53, 77, padPrevious_)) {
    Add(Role::Pad, row, hold, pitch, 0.8F);
  }
  Add(Role::Bass, row, hold, 36 + tonic % 12, 0.9F);
  if (m.style != Style::Ambient) {
    Add(Role::Kick, row, 1, 60, 1.0F);
    Add(Role::Crash, row, hold, 60, 0.8F);
  }
  const int center = Traits(m.style).leadCenter;
  int lead = 12 * (center / 12) + tonic % 12;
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
    // The movement's own percussion figures: a few rim hits off the beat and
    // a shaker in eighths or sixteenths with its accents.
    Rng percussion(SubSeed(brief_.seed, m * 16 + 10));
    std::string rim(16, '.'), shaker(16, '.');
    static const int kOffbeats[] = {3, 6, 7, 10, 11, 14, 15, 2};
    for (int hits = 2 + percussion.Below(3); hits > 0; --hits)
      rim[static_cast<size_t>(kOffbeats[percussion.Below(8)])] = percussion.Chance(0.4) ? 'X' : 'x';
    const int every = percussion.Chance(0.5) ? 1 : 2;
    const int accent = percussion.Below(4);
    for (int s = 0; s < 16; s += every)
      shaker[static_cast<size_t>(s)] = s % 4 == accent ? 'X' : 'x';
    rimPatterns_.push_back(rim);
    shakerPatterns_.push_back(shaker);
  }

  BuildForm(bodyBars);
  static const char* const kNames[kSectionKinds] = {"intro",  "verse",     "build", "chorus", "breakdown",
                                                    "bridge", "interlude", "lift",  "outro"};
  for (const Section& s : form_)
    score_.form.push_back({kNames[static_cast<size_t>(s.kind)], s.bars});
  for (const Section& s : form_) {
    const Movement& m = brief_.movements[static_cast<size_t>(s.movement)];
    const bool chorus = s.kind == SectionKind::Chorus || s.kind == SectionKind::Lift;
    const std::vector<std::string>& progression =
        chorus ? m.chorus : (s.kind == SectionKind::Bridge ? m.bridge : m.verse);
    // An intro, a breakdown and an interlude stay two bars on each chord.
    const bool slow =
        s.kind == SectionKind::Breakdown || s.kind == SectionKind::Intro || s.kind == SectionKind::Interlude;
    const int barsPerChord = slow ? 2 : 1;
    for (int b = 0; b < s.bars; ++b) {
      // "ii7 V7" is a bar of two chords, two beats each.
      const std::string& numerals = progression[static_cast<size_t>(b / barsPerChord) % progression.size()];
      const size_t space = numerals.find(' ');
      barChord_.push_back(ParseChord(numerals.substr(0, space)));
      lateChord_.push_back(space == std::string::npos ? barChord_.back()
                                                      : ParseChord(numerals.substr(space + 1)));
      barMovement_.push_back(s.movement);
      barShift_.push_back(s.shift);
    }
  }
  int bar = 0;
  for (const Section& s : form_) {
    const StyleTraits& t = Traits(brief_.movements[static_cast<size_t>(s.movement)].style);
    for (int b = 0; b < s.bars; ++b) {
      const int row = (bar + b) * kStepsPerBar;
      barEnergy_ = Energy(s, b);
      if (t.kick[0] != '\0' || t.hat[0] != '\0')
        LayDrums(s, b, row, t);
      LayBass(s, b, bar + b, row, t);
      LayPad(s, bar + b, row, t);
      LayArp(s, bar + b, row, t);
    }
    const bool lead = s.kind == SectionKind::Verse || s.kind == SectionKind::Chorus ||
                      s.kind == SectionKind::Bridge || s.kind == SectionKind::Lift ||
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
