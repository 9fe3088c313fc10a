#include "module_arranger.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "rng.h"
#include "sample_synth.h"

namespace moxvale::collection {
namespace {

constexpr int kReferenceNote = 60;
constexpr int kRowsPerPattern = 64;

struct RoleSound {
  Role role;
  const char* name;
  int baseMidi;  // what the sample sounds at the reference note; drums: 0
  int level;     // 0..64 before the mix levels
  int pan;       // 0..255
};

constexpr RoleSound kSounds[] = {
    {Role::Kick, "kick", 0, 62, 128},        {Role::Snare, "snare", 0, 50, 140},
    {Role::Clap, "clap", 0, 42, 116},        {Role::ClosedHat, "closed hat", 0, 22, 170},
    {Role::OpenHat, "open hat", 0, 20, 170}, {Role::Crash, "crash", 0, 18, 90},
    {Role::Tom, "tom", 0, 40, 80},           {Role::Rim, "rim", 0, 26, 196},
    {Role::Shaker, "shaker", 0, 16, 60},     {Role::Bass, "bass", 48, 50, 128},
    {Role::Pad, "chords", 60, 24, 128},      {Role::Lead, "lead", 72, 36, 118},
    {Role::Arp, "arpeggio", 72, 19, 190},
};

const RoleSound& SoundOf(Role role) {
  for (const RoleSound& s : kSounds) {
    if (s.role == role)
      return s;
  }
  throw std::invalid_argument("modules play no counter-melody");
}

bool IsDrum(Role role) {
  return SoundOf(role).baseMidi == 0;
}

Envelope EnvelopeOf(Role role) {
  switch (role) {
    case Role::Pad:
      return {{{0, 0}, {10, 64}, {50, 0}}, 1, 0};
    case Role::Lead:
      return {{{0, 64}, {6, 54}, {16, 0}}, 1, 0};
    case Role::Bass:
      return {{{0, 64}, {20, 48}, {26, 0}}, 1, 0};
    case Role::Arp:
      return {{{0, 64}, {12, 20}, {30, 0}}, -1, 0};
    default:
      return {};
  }
}

// The channels of a format, each with the roles it plays in priority order.
std::vector<std::vector<Role>> ChannelPlan(ModuleFormat format) {
  using enum Role;
  if (format == ModuleFormat::Mod) {
    return {{Bass}, {Kick, Snare, Clap, OpenHat, ClosedHat, Tom, Rim}, {Lead}, {Pad}};
  }
  return {
      {Kick}, {Snare, Clap}, {OpenHat, ClosedHat}, {Crash}, {Tom, Rim}, {Shaker}, {Bass}, {Pad}, {Pad}, {Pad},
      {Lead}, {Arp}};
}

// A pan drawn nearer the centre (width under 1) or further out.
int Spread(int pan, float width) {
  return std::clamp(static_cast<int>(std::lround(128 + (pan - 128) * width)), 0, 255);
}

int PanOf(const std::vector<Role>& roles, int padVoice, float width) {
  if (roles.front() == Role::Pad)
    return Spread(80 + 48 * padVoice, width);
  return Spread(SoundOf(roles.front()).pan, width);
}

int LowestNote(ModuleFormat format) {
  return format == ModuleFormat::Mod ? 48 : 12;
}
int HighestNote(ModuleFormat format) {
  return format == ModuleFormat::Mod ? 83 : 107;
}

// Folds a pitch by octaves into the notes a format can play for a sample.
int Fold(int note, ModuleFormat format) {
  while (note < LowestNote(format))
    note += 12;
  while (note > HighestNote(format))
    note -= 12;
  return note;
}

// The octave shift, per 64-row phrase, that brings a part's notes into the
// format's range: a whole phrase moves together, so a line keeps its shape
// and never leaps by a seventh where one note alone would have been folded.
std::map<int, int> PhraseShifts(const Part& part, int offset, ModuleFormat format, int phraseRows) {
  std::map<int, std::pair<int, int>> span;  // phrase -> lowest, highest note
  for (const NoteEvent& n : part.notes) {
    const int note = n.pitch + offset;
    auto [it, fresh] = span.try_emplace(n.row / phraseRows, note, note);
    if (!fresh) {
      it->second.first = std::min(it->second.first, note);
      it->second.second = std::max(it->second.second, note);
    }
  }
  std::map<int, int> shift;
  for (const auto& [phrase, range] : span) {
    int s = 0;
    while (range.first + s < LowestNote(format) && range.second + s + 12 <= HighestNote(format))
      s += 12;
    while (range.second + s > HighestNote(format) && range.first + s - 12 >= LowestNote(format))
      s -= 12;
    shift[phrase] = s;
  }
  return shift;
}

class Arranger {
 public:
  Arranger(const Score& score, ModuleFormat format, const MixLevels& levels)
      : score_(score), format_(format), levels_(levels) {}

  TrackerSong Run(const std::string& title);

 private:
  bool Mod() const { return format_ == ModuleFormat::Mod; }
  int Volume(Role role, float velocity) const;
  int BaseMidi(Role role) const;
  int NoteOf(const Part& part, const NoteEvent& n);
  void AddSample(Role role);
  void PlayLead(const std::vector<NoteEvent>& notes, int channel);
  void SlideBass(const std::vector<NoteEvent>& notes, int channel);
  void ShapePads(const std::vector<std::vector<NoteEvent>>& perVoice, const std::vector<int>& channels);
  void FadeEnding();
  void PlaceMonophonic(const Part& part, int channel);
  void PlacePad(const Part& part, const std::vector<int>& channels);
  void PlaceChordArpeggio(const Part& part, int channel);
  void AddNoteOffs(int channel, const std::vector<NoteEvent>& notes);
  Cell& At(int row, int channel) { return song_.At(row / kRowsPerPattern, row % kRowsPerPattern, channel); }

  const Score& score_;
  ModuleFormat format_;
  MixLevels levels_;
  TrackerSong song_;
  std::map<Role, int> instrumentOf_;  // 1-based
  std::map<Role, int> triggerNote_;
  std::map<Role, std::map<int, int>> shifts_;  // per part: phrase -> octave shift
  Rng playing_{0};                             // the piece's way of playing
};

// The pitch a role's sample sounds at the reference note. ProTracker's bass
// sits two octaves under it so that basslines fit the three octaves it plays.
int Arranger::BaseMidi(Role role) const {
  if (Mod() && role == Role::Bass)
    return 36;
  return SoundOf(role).baseMidi;
}

int Arranger::NoteOf(const Part& part, const NoteEvent& n) {
  const int offset = kReferenceNote - BaseMidi(part.role);
  auto [it, fresh] = shifts_.try_emplace(part.role);
  if (fresh)
    it->second = PhraseShifts(part, offset, format_, kRowsPerPattern);
  return Fold(n.pitch + offset + it->second[n.row / kRowsPerPattern], format_);
}

int Arranger::Volume(Role role, float velocity) const {
  double level = SoundOf(role).level * levels_.gain;
  if (IsDrum(role))
    level *= levels_.drums;
  if (role == Role::Bass || role == Role::Kick)
    level *= score_.palette.weight;
  if (Mod() && role == Role::Pad)
    level *= 1.6;  // one channel carries the whole chord
  return std::clamp(static_cast<int>(std::lround(level * velocity)), 1, 64);
}

void Arranger::AddSample(Role role) {
  const RoleSound& sound = SoundOf(role);
  // ProTracker plays its C-2 at 8287 Hz; drums are made at twice that and
  // struck an octave up. Elsewhere every sample plays at 44.1 kHz.
  const int rate = Mod() ? (IsDrum(role) ? 16574 : 8287) : 44100;
  const bool baked = format_ == ModuleFormat::Mod || format_ == ModuleFormat::S3m;
  // The highest note the part plays, in semitones above the sample's pitch:
  // the sample keeps its harmonics under the output's Nyquist there.
  int above = 0;
  if (const Part* part = score_.Find(role); part != nullptr && !IsDrum(role)) {
    for (const NoteEvent& n : part->notes)
      above = std::max(above, NoteOf(*part, n) - kReferenceNote);
  }
  Sample s = SynthesizeSample(role, score_.palette, rate, BaseMidi(role), baked, Mod(), score_.seed, above);
  s.name = sound.name;
  s.pan = format_ == ModuleFormat::Xm ? Spread(sound.pan, score_.palette.width) : 128;
  triggerNote_[role] = Mod() && IsDrum(role) ? kReferenceNote + 12 : kReferenceNote;
  if (Mod() && IsDrum(role))
    s.rate = 8287;
  s.volume = Volume(role, 1.0F);
  song_.samples.push_back(std::move(s));
  const int index = static_cast<int>(song_.samples.size());
  song_.instruments.push_back({sound.name, index, EnvelopeOf(role)});
  instrumentOf_[role] = index;
}

void Arranger::PlaceMonophonic(const Part& part, int channel) {
  std::vector<NoteEvent> placed;
  for (const NoteEvent& n : part.notes) {
    if (n.row >= score_.rows)
      continue;
    Cell& c = At(n.row, channel);
    if (c.note != kNoNote)
      continue;  // a part of higher priority plays here
    // Toms are tuned by their notes; the other drums always strike alike.
    c.note = IsDrum(part.role) ? triggerNote_[part.role] + (part.role == Role::Tom ? n.pitch - 60 : 0)
                               : NoteOf(part, n);
    c.instrument = instrumentOf_[part.role];
    c.volume = Volume(part.role, n.velocity);
    placed.push_back(n);
  }
  if (!IsDrum(part.role))
    AddNoteOffs(channel, placed);
  if (part.role == Role::Lead)
    PlayLead(placed, channel);
  if (part.role == Role::Bass)
    SlideBass(placed, channel);
}

// The speed of a glide that crosses a few semitones within about a row.
uint8_t GlideSpeed(ModuleFormat format) {
  return format == ModuleFormat::Mod ? 0x18 : 0x20;
}

// A lead played rather than typed: some notes slide in from the one before,
// long notes take a vibrato that deepens as they are held, and the longest
// fade a little at their end.
void Arranger::PlayLead(const std::vector<NoteEvent>& notes, int channel) {
  const double slides = 0.25 + 0.35 * playing_.Real();
  const int vibratoSpeed = 4 + playing_.Below(3);
  const int vibratoFrom = 1 + playing_.Below(2);  // rows into a note before the vibrato
  for (size_t i = 0; i < notes.size(); ++i) {
    const NoteEvent& n = notes[i];
    if (i > 0) {
      const NoteEvent& before = notes[i - 1];
      const int step = std::abs(n.pitch - before.pitch);
      Cell& c = At(n.row, channel);
      if (before.row + before.length == n.row && step > 0 && step <= 5 && c.effect == Effect::None &&
          playing_.Chance(slides)) {
        c.effect = Effect::TonePortamento;
        c.param = GlideSpeed(format_);
      }
    }
    const int end = std::min(n.row + n.length, score_.rows - 1);
    if (n.length >= 3) {
      for (int r = n.row + vibratoFrom; r < end; ++r) {
        Cell& c = At(r, channel);
        if (c.note != kNoNote || c.effect != Effect::None)
          break;
        const int depth = std::min(1 + (r - n.row - vibratoFrom) / 2, 4);
        c.effect = Effect::Vibrato;
        c.param = static_cast<uint8_t>(vibratoSpeed << 4 | depth);
      }
    }
    if (n.length >= 6) {
      for (int r = end - 2; r < end; ++r) {
        Cell& c = At(r, channel);
        if (c.note == kNoNote && c.volume < 0)
          c.volumeSlide = -2;
      }
    }
  }
}

// Now and then the bass glides into the next note of a legato pair.
void Arranger::SlideBass(const std::vector<NoteEvent>& notes, int channel) {
  const double chance = score_.bassSlides;
  for (size_t i = 1; i < notes.size(); ++i) {
    const NoteEvent& before = notes[i - 1];
    const NoteEvent& n = notes[i];
    Cell& c = At(n.row, channel);
    if (before.row + before.length == n.row && n.pitch != before.pitch &&
        std::abs(n.pitch - before.pitch) <= 12 && c.effect == Effect::None && playing_.Chance(chance)) {
      c.effect = Effect::TonePortamento;
      c.param = GlideSpeed(format_);
    }
  }
}

// Long chords swell in or fade out with volume slides, as a hand on a
// fader would play them.
void Arranger::ShapePads(const std::vector<std::vector<NoteEvent>>& perVoice,
                         const std::vector<int>& channels) {
  const double swells = 0.3 + 0.4 * playing_.Real();
  for (size_t v = 0; v < perVoice.size(); ++v) {
    Rng choice(score_.seed ^ 0xC0FFEE);  // the voices of one chord swell together
    for (const NoteEvent& n : perVoice[v]) {
      const bool swell = choice.Chance(swells);
      if (n.length < 12 || n.row >= score_.endingRow)
        continue;
      Cell& start = At(n.row, channels[v]);
      if (swell && start.volume > 8) {
        const int target = start.volume;
        start.volume = target / 3;
        const int perRow = (score_.speed - 1) * 2;
        for (int r = n.row + 1, reached = start.volume; r < n.row + n.length && reached < target; ++r) {
          Cell& c = At(r, channels[v]);
          if (c.note != kNoNote || c.volume >= 0)
            break;
          c.volumeSlide = 2;
          reached += perRow;
        }
      } else if (!swell) {
        for (int r = n.row + n.length - 4; r < n.row + n.length; ++r) {
          Cell& c = At(r, channels[v]);
          if (c.note == kNoNote && c.volume < 0)
            c.volumeSlide = -1;
        }
      }
    }
  }
}

// The final chord dies away: every channel slides its volume down to
// nothing before the last row, so that the piece ends in silence rather
// than with a cut.
void Arranger::FadeEnding() {
  const int from = score_.endingRow;
  const int rows = score_.rows - 1 - from;
  if (from <= 0 || rows <= 2)
    return;
  // The lead's channel is the last to fall silent, one step a tick, so that
  // the piece leaves a single channel at the lowest volume there is; the
  // others fall at least twice as fast, each over time enough to fade.
  const auto plan = ChannelPlan(format_);
  const auto lead = std::find_if(plan.begin(), plan.end(),
                                 [](const std::vector<Role>& roles) { return roles.front() == Role::Lead; });
  const int last = static_cast<int>(lead - plan.begin());
  const int ticks = (score_.speed - 1) * rows / 2;
  const int step = std::clamp((64 + ticks - 1) / ticks, 2, 9);
  for (int r = from + 1; r < score_.rows; ++r) {
    for (int ch = 0; ch < song_.channels; ++ch) {
      Cell& c = At(r, ch);
      if (c.note != kNoNote || c.volume >= 0)
        continue;
      if (c.effect == Effect::Arpeggio && r > from + 4)
        c.effect = Effect::None, c.param = 0;  // the chord thins to its root as it fades
      c.volumeSlide = ch == last ? -1 : -step;
    }
  }
}

void Arranger::AddNoteOffs(int channel, const std::vector<NoteEvent>& notes) {
  for (const NoteEvent& n : notes) {
    const int end = n.row + n.length;
    if (end >= score_.rows)
      continue;
    Cell& c = At(end, channel);
    if (c.note == kNoNote && c.effect == Effect::None) {
      c.note = kNoteOff;
    }
  }
}

void Arranger::PlacePad(const Part& part, const std::vector<int>& channels) {
  std::map<int, std::vector<NoteEvent>> chords;
  for (const NoteEvent& n : part.notes)
    chords[n.row].push_back(n);
  std::vector<std::vector<NoteEvent>> perVoice(channels.size());
  for (auto& [row, notes] : chords) {
    if (row >= score_.rows)
      continue;
    std::sort(notes.begin(), notes.end(),
              [](const NoteEvent& a, const NoteEvent& b) { return a.pitch < b.pitch; });
    for (size_t v = 0; v < notes.size() && v < channels.size(); ++v) {
      Cell& c = At(row, channels[v]);
      c.note = NoteOf(part, notes[v]);
      c.instrument = instrumentOf_[Role::Pad];
      c.volume = Volume(Role::Pad, notes[v].velocity);
      perVoice[v].push_back(notes[v]);
    }
  }
  for (size_t v = 0; v < channels.size(); ++v)
    AddNoteOffs(channels[v], perVoice[v]);
  ShapePads(perVoice, channels);
}

// ProTracker has four channels: a chord is one note and the arpeggio effect
// that cycles it through the other two tones every tick.
void Arranger::PlaceChordArpeggio(const Part& part, int channel) {
  std::map<int, std::vector<NoteEvent>> chords;
  for (const NoteEvent& n : part.notes)
    chords[n.row].push_back(n);
  std::vector<NoteEvent> placed;
  for (auto& [row, notes] : chords) {
    if (row >= score_.rows)
      continue;
    std::sort(notes.begin(), notes.end(),
              [](const NoteEvent& a, const NoteEvent& b) { return a.pitch < b.pitch; });
    const int base = NoteOf(part, notes[0]);
    auto offset = [&](size_t i) {
      if (i >= notes.size())
        return 0;
      int o = (notes[i].pitch - notes[0].pitch) % 12;
      while (base + o > 83)
        o -= 12;
      return std::max(o, 0);
    };
    const int param = (offset(1) << 4) | offset(2);
    Cell& c = At(row, channel);
    c.note = base;
    c.instrument = instrumentOf_[Role::Pad];
    c.volume = Volume(Role::Pad, notes[0].velocity);
    c.effect = Effect::Arpeggio;
    c.param = static_cast<uint8_t>(param);
    for (int r = row + 1; r < std::min(row + notes[0].length, score_.rows); ++r) {
      Cell& held = At(r, channel);
      if (held.note != kNoNote)
        break;
      held.effect = Effect::Arpeggio;
      held.param = static_cast<uint8_t>(param);
    }
    placed.push_back(notes[0]);
  }
  AddNoteOffs(channel, placed);
}

TrackerSong Arranger::Run(const std::string& title) {
  const auto plan = ChannelPlan(format_);
  song_.title = title;
  playing_ = Rng(SubSeed(score_.seed, 77));
  song_.channels = static_cast<int>(plan.size());
  song_.speed = score_.speed;
  song_.tempo = score_.tempo;
  const int patterns = (score_.rows + kRowsPerPattern - 1) / kRowsPerPattern;
  for (int p = 0; p < patterns; ++p) {
    song_.patterns.push_back(
        {kRowsPerPattern, std::vector<Cell>(static_cast<size_t>(kRowsPerPattern * song_.channels))});
    song_.orders.push_back(p);
  }
  int padVoice = 0;
  for (const auto& roles : plan) {
    song_.channelPan.push_back(
        PanOf(roles, roles.front() == Role::Pad ? padVoice++ : 0, score_.palette.width));
  }
  if (Mod())
    song_.channelPan = {0, 255, 255, 0};

  std::vector<int> padChannels;
  for (size_t ch = 0; ch < plan.size(); ++ch) {
    if (plan[ch].front() == Role::Pad)
      padChannels.push_back(static_cast<int>(ch));
  }
  bool padPlaced = false;
  for (size_t ch = 0; ch < plan.size(); ++ch) {
    for (Role role : plan[ch]) {
      const Part* part = score_.Find(role);
      if (part == nullptr || part->notes.empty())
        continue;
      if (role == Role::Pad) {
        if (padPlaced)
          continue;
        padPlaced = true;
        AddSample(role);
        if (Mod()) {
          PlaceChordArpeggio(*part, static_cast<int>(ch));
        } else {
          PlacePad(*part, padChannels);
        }
        continue;
      }
      AddSample(role);
      PlaceMonophonic(*part, static_cast<int>(ch));
    }
  }
  FadeEnding();
  if (score_.swingTicks > 0 && !Mod()) {
    for (int row = 1; row < score_.rows; row += 2) {
      for (int ch = 0; ch < song_.channels; ++ch) {
        Cell& c = At(row, ch);
        if (c.note != kNoNote && c.effect == Effect::None) {
          c.effect = Effect::NoteDelay;
          c.param = static_cast<uint8_t>(score_.swingTicks);
        }
      }
    }
  }
  if (score_.rows % kRowsPerPattern != 0) {
    // The song ends on its last row: break out of the unfinished pattern.
    for (int ch = song_.channels - 1; ch >= 0; --ch) {
      Cell& c = At(score_.rows - 1, ch);
      if (c.effect == Effect::None) {
        c.effect = Effect::PatternBreak;
        break;
      }
    }
  }
  return std::move(song_);
}

}  // namespace

TrackerSong ArrangeModule(const Score& score, ModuleFormat format, const std::string& title,
                          const MixLevels& levels) {
  return Arranger(score, format, levels).Run(title);
}

}  // namespace moxvale::collection
