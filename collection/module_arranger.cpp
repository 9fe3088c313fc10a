#include "module_arranger.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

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
    {Role::Bass, "bass", 48, 50, 128},       {Role::Pad, "chords", 60, 19, 128},
    {Role::Lead, "lead", 72, 36, 118},       {Role::Arp, "arpeggio", 72, 19, 190},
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
    return {{Bass}, {Kick, Snare, Clap, OpenHat, ClosedHat}, {Lead}, {Pad}};
  }
  return {{Kick}, {Snare, Clap}, {OpenHat, ClosedHat}, {Crash}, {Bass}, {Pad}, {Pad}, {Pad}, {Lead}, {Arp}};
}

int PanOf(const std::vector<Role>& roles, int padVoice) {
  if (roles.front() == Role::Pad)
    return 60 + 68 * padVoice;
  return SoundOf(roles.front()).pan;
}

// Folds a pitch by octaves into the notes a format can play for a sample.
int Fold(int note, ModuleFormat format) {
  const int low = format == ModuleFormat::Mod ? 48 : 12;
  const int high = format == ModuleFormat::Mod ? 83 : 107;
  while (note < low)
    note += 12;
  while (note > high)
    note -= 12;
  return note;
}

class Arranger {
 public:
  Arranger(const Score& score, ModuleFormat format, const MixLevels& levels)
      : score_(score), format_(format), levels_(levels) {}

  TrackerSong Run(const std::string& title);

 private:
  bool Mod() const { return format_ == ModuleFormat::Mod; }
  int Volume(Role role, float velocity) const;
  void AddSample(Role role);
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
};

int Arranger::Volume(Role role, float velocity) const {
  double level = SoundOf(role).level * levels_.gain;
  if (IsDrum(role))
    level *= levels_.drums;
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
  const uint64_t seed = 977 * static_cast<uint64_t>(role) + 13;
  Sample s = SynthesizeSample(role, score_.palette, rate, sound.baseMidi, baked, Mod(), seed);
  s.name = sound.name;
  s.pan = 128;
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
  const RoleSound& sound = SoundOf(part.role);
  std::vector<NoteEvent> placed;
  for (const NoteEvent& n : part.notes) {
    if (n.row >= score_.rows)
      continue;
    Cell& c = At(n.row, channel);
    if (c.note != kNoNote)
      continue;  // a part of higher priority plays here
    c.note = IsDrum(part.role) ? triggerNote_[part.role]
                               : Fold(n.pitch - sound.baseMidi + kReferenceNote, format_);
    c.instrument = instrumentOf_[part.role];
    c.volume = Volume(part.role, n.velocity);
    placed.push_back(n);
  }
  if (!IsDrum(part.role))
    AddNoteOffs(channel, placed);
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
      c.note = Fold(notes[v].pitch - SoundOf(Role::Pad).baseMidi + kReferenceNote, format_);
      c.instrument = instrumentOf_[Role::Pad];
      c.volume = Volume(Role::Pad, notes[v].velocity);
      perVoice[v].push_back(notes[v]);
    }
  }
  for (size_t v = 0; v < channels.size(); ++v)
    AddNoteOffs(channels[v], perVoice[v]);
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
    const int base = Fold(notes[0].pitch - SoundOf(Role::Pad).baseMidi + kReferenceNote, format_);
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
    song_.channelPan.push_back(PanOf(roles, roles.front() == Role::Pad ? padVoice++ : 0));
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
