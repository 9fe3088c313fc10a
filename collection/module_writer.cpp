// Writers of the four tracker formats: ProTracker MOD (4 channels, "M.K."),
// Scream Tracker 3 S3M, FastTracker 2 XM and Impulse Tracker IT. Each lays out
// the same TrackerSong in its own format; the song's notes count in
// semitones with 60 as the reference note that plays a sample at its rate.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "byte_writer.h"
#include "tracker_song.h"

namespace moxvale::collection {
namespace {

constexpr int kReferenceNote = 60;
// The rate at which Paula plays a sample at ProTracker's C-2 (period 428, PAL).
constexpr double kAmigaC2Rate = 3546895.0 / 428.0;

int PatternCount(const TrackerSong& song) {
  return static_cast<int>(song.patterns.size());
}

// Keeps the high byte of a 16-bit sample as a signed 8-bit value, so the low byte is simply
// dropped. For example, 0x7FFF becomes 0x7F, and -300 shifts to -2, which is written as 0xFE.
uint8_t EightBit(int16_t v) {
  return static_cast<uint8_t>(static_cast<int8_t>(v >> 8));
}

// A command and its parameter as a format's effect column stores them. The writers take them from
// ProTrackerEffect or LetterEffect.
struct EffectBytes {
  int command = 0;
  int param = 0;
};

// ProTracker's effect numbers, which FastTracker 2 keeps; {0, 0} for none.
// The effect a cell carries in its effect column: its own, or its volume
// slide where the format has no volume column.
Cell EffectColumn(const Cell& c, bool volumeColumn) {
  Cell e = c;
  // The cell passes through unchanged where the format has a volume column, where there is no
  // slide, or where the cell sets a volume itself. A set volume outranks the slide.
  if (volumeColumn || c.volumeSlide == 0 || c.volume >= 0)
    return e;
  // The slide is capped at one nibble. Upward slides go in the high nibble and downward ones in
  // the low, so a volumeSlide of -2 gives 0x02 and +2 gives 0x20.
  const int amount = std::min(std::abs(c.volumeSlide), 15);
  const int param = c.volumeSlide > 0 ? amount << 4 : amount;
  // Only a cell with no effect, or with a vibrato, can take the slide. A cell with any other
  // effect keeps that effect, and its slide is left out.
  if (c.effect == Effect::None) {
    e.effect = Effect::VolumeSlide, e.param = static_cast<uint8_t>(param);
  } else if (c.effect == Effect::Vibrato) {
    e.effect = Effect::VibratoVolumeSlide, e.param = static_cast<uint8_t>(param);
  }
  return e;
}

EffectBytes ProTrackerEffect(const Cell& c) {
  switch (c.effect) {
    case Effect::VolumeSlide:
      return {0xA, c.param};
    case Effect::TonePortamento:
      return {0x3, c.param};
    case Effect::Vibrato:
      return {0x4, c.param};
    case Effect::VibratoVolumeSlide:
      return {0x6, c.param};
    case Effect::Panning:
      return {0x8, c.param};
    // Arpeggio shares command 0 with no effect at all. An arpeggio whose parameter is 0 therefore
    // writes the same bytes as an empty effect column.
    case Effect::Arpeggio:
      return {0x0, c.param};
    // Note cut and note delay are sub-commands of E, placed in the high nibble of the parameter.
    // Only four bits of ticks survive, so a delay of 3 becomes 0xD3.
    case Effect::NoteCut:
      return {0xE, 0xC0 | (c.param & 0x0F)};
    case Effect::NoteDelay:
      return {0xE, 0xD0 | (c.param & 0x0F)};
    case Effect::PatternBreak:
      return {0xD, 0};
    case Effect::None:
      break;
  }
  return {};
}

// Scream Tracker's effect letters (A = 1), which Impulse Tracker keeps.
EffectBytes LetterEffect(const Cell& c, bool impulse) {
  // Subtracting '@' numbers the letters from A = 1, so 'D' becomes 4 and 'X' becomes 24.
  switch (c.effect) {
    case Effect::VolumeSlide:
      return {'D' - '@', c.param};
    case Effect::TonePortamento:
      return {'G' - '@', c.param};
    case Effect::Vibrato:
      return {'H' - '@', c.param};
    case Effect::VibratoVolumeSlide:
      return {'K' - '@', c.param};
    case Effect::Panning:
      // Impulse Tracker sets the whole range; Scream Tracker a nibble.
      return impulse ? EffectBytes{'X' - '@', c.param} : EffectBytes{'S' - '@', 0x80 | (c.param >> 4)};
    case Effect::Arpeggio:
      return {'J' - '@', c.param};
    case Effect::NoteCut:
      return {'S' - '@', 0xC0 | (c.param & 0x0F)};
    case Effect::NoteDelay:
      return {'S' - '@', 0xD0 | (c.param & 0x0F)};
    case Effect::PatternBreak:
      return {'C' - '@', 0};
    case Effect::None:
      break;
  }
  return {};
}

// ---------------------------------------------------------------- MOD

constexpr std::array<int, 36> kAmigaPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // C-1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // C-2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // C-3
};

// The layout is a 20-byte title, then 31 sample headers, the order count and 128 order slots, and
// the "M.K." tag. After that come the patterns, at four bytes per cell over 64 rows of 4 channels,
// and last the 8-bit sample data in the order of the headers.
std::vector<uint8_t> WriteMod(const TrackerSong& song) {
  if (song.channels != 4 || song.samples.size() > 31) {
    throw std::invalid_argument("MOD holds 4 channels and 31 samples");
  }
  ByteWriter out;
  out.Text(song.title, 20);
  for (size_t i = 0; i < 31; ++i) {
    // An unused slot gets zero length and a loop of one word. That is the same pair a sample
    // without a loop receives below.
    if (i >= song.samples.size()) {
      out.Zeros(22);
      out.U16Be(0);
      out.U8(0);
      out.U8(0);
      out.U16Be(0);
      out.U16Be(1);
      continue;
    }
    const Sample& s = song.samples[i];
    // Finetune is the sample's distance from ProTracker's C-2 rate, counted in eighths of a
    // semitone and clamped to -8..7. It is stored as a four-bit two's complement value, so -1 is
    // written as 0xF.
    const double semis = 12.0 * std::log2(s.rate / kAmigaC2Rate);
    const int finetune = std::clamp(static_cast<int>(std::lround(semis * 8.0)), -8, 7);
    out.Text(s.name, 22);
    // Lengths and loop points count 16-bit words, and the length rounds up. The sample data below
    // pads an odd byte count with a zero to match.
    out.U16Be(static_cast<int>((s.data.size() + 1) / 2));
    out.U8(finetune & 0x0F);
    out.U8(s.volume);
    if (s.Loops()) {
      out.U16Be(s.loopStart / 2);
      out.U16Be((s.loopEnd - s.loopStart) / 2);
    } else {
      out.U16Be(0);
      out.U16Be(1);
    }
  }
  out.U8(static_cast<int>(song.orders.size()));
  out.U8(0x7F);
  for (size_t i = 0; i < 128; ++i) {
    out.U8(i < song.orders.size() ? song.orders[i] : 0);
  }
  out.Text("M.K.", 4);

  // ProTracker has no header speed or tempo: the first row sets them.
  bool speedSet = song.speed == 6;
  bool tempoSet = song.tempo == 125;
  for (int p = 0; p < PatternCount(song); ++p) {
    if (song.patterns[p].rows != 64) {
      throw std::invalid_argument("MOD patterns have 64 rows");
    }
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < 4; ++ch) {
        const Cell c = EffectColumn(song.At(p, row, ch), false);
        int period = 0;
        if (c.note >= 0) {
          // The period table starts an octave under the reference note. Note 48 takes 856, note 60
          // takes 428, and only notes 48 to 83 have a period.
          const int index = c.note - (kReferenceNote - 12);
          if (index < 0 || index >= static_cast<int>(kAmigaPeriods.size())) {
            throw std::invalid_argument("MOD note out of range");
          }
          period = kAmigaPeriods[static_cast<size_t>(index)];
        }
        // A cell without an effect of its own carries what ProTracker can
        // only say with effects: the first row's speed and tempo, a volume,
        // or the end of a note.
        auto [effect, param] = ProTrackerEffect(c);
        if (c.effect == Effect::None) {
          // "First" means row 0 of the pattern that the first order plays, not necessarily pattern
          // 0. Speed takes the first free effect column and tempo the next, because each cell
          // holds one command.
          const bool firstRow = p == song.orders.front() && row == 0;
          if (firstRow && !speedSet) {
            // ProTracker reads F with a parameter under 32 as speed, and from 32 up as tempo.
            effect = 0xF, param = song.speed, speedSet = true;
          } else if (firstRow && !tempoSet) {
            effect = 0xF, param = song.tempo, tempoSet = true;
          } else if (c.volume >= 0) {
            effect = 0xC, param = c.volume;
          } else if (c.note == kNoteOff) {
            effect = 0xC, param = 0;
          }
        }
        // The instrument's high nibble is packed with the top four bits of the period, and its low
        // nibble with the effect command. For instrument 0x11 and period 428 (0x1AC), the first
        // two bytes are 0x11 and 0xAC, and the third is 0x10 | effect.
        out.U8((c.instrument & 0xF0) | ((period >> 8) & 0x0F));
        out.U8(period & 0xFF);
        out.U8(((c.instrument & 0x0F) << 4) | effect);
        out.U8(param);
      }
    }
  }
  // This check runs only after every pattern is written, because the first row's free cells are
  // known only then. If all four channels of that row carry effects, the song cannot be written.
  if (!speedSet || !tempoSet) {
    throw std::invalid_argument("MOD first row has no room for speed and tempo");
  }
  // The sample data follows the patterns in header order. Each sample's byte count is padded to
  // even so that it matches the word length in its header.
  for (const Sample& s : song.samples) {
    for (int16_t v : s.data) {
      out.U8(EightBit(v));
    }
    if (s.data.size() % 2 != 0) {
      out.U8(0);
    }
  }
  return out.Take();
}

// ---------------------------------------------------------------- S3M

int S3mNote(int note) {
  // 254 is the value S3M reads as a note cut.
  if (note == kNoteOff) {
    return 254;
  }
  if (note < 12 || note >= 108) {
    throw std::invalid_argument("S3M note out of range");
  }
  // The octave goes in the high nibble and the semitone in the low. Note 60 gives octave 4,
  // written as 0x40, and the accepted range 12..107 covers octaves 0 to 7.
  return ((note / 12 - 1) << 4) | (note % 12);
}

// Every pattern is written with 64 rows, and the rows a shorter pattern lacks hold only their
// terminating zero. Each non-empty cell starts with its channel number plus flags: 32 for note and
// instrument, 64 for volume, 128 for effect. A zero ends each row.
std::vector<uint8_t> WriteS3mPattern(const TrackerSong& song, int p) {
  ByteWriter out;
  out.U16(0);  // packed length, patched below
  for (int row = 0; row < 64; ++row) {
    if (row < song.patterns[p].rows) {
      for (int ch = 0; ch < song.channels; ++ch) {
        const Cell c = EffectColumn(song.At(p, row, ch), false);
        int what = ch;
        const bool hasNote = c.note != kNoNote || c.instrument > 0;
        if (hasNote)
          what |= 32;
        if (c.volume >= 0)
          what |= 64;
        if (c.effect != Effect::None)
          what |= 128;
        if (what == ch) {
          continue;
        }
        out.U8(what);
        if (hasNote) {
          // A cell with an instrument but no note writes 255 in the note byte.
          out.U8(c.note == kNoNote ? 255 : S3mNote(c.note));
          out.U8(c.instrument);
        }
        if (c.volume >= 0) {
          out.U8(c.volume);
        }
        if (c.effect != Effect::None) {
          const EffectBytes e = LetterEffect(c, false);
          out.U8(e.command);
          out.U8(e.param);
        }
      }
    }
    out.U8(0);
  }
  // The packed length covers the whole buffer, including the two length bytes themselves.
  out.PatchU16(0, static_cast<int>(out.Size()));
  return out.Take();
}

std::vector<uint8_t> WriteS3m(const TrackerSong& song) {
  if (song.channels > 16) {
    throw std::invalid_argument("S3M songs of ours hold up to 16 channels");
  }
  // One slot is added for the end marker and the count is rounded up to even. Five orders give (5
  // + 2) & ~1 = 6 slots, so at least one 255 always follows the last order.
  const int orderCount = static_cast<int>((song.orders.size() + 2) & ~size_t{1});
  const int sampleCount = static_cast<int>(song.samples.size());
  const int patternCount = PatternCount(song);
  ByteWriter out;
  out.Text(song.title, 28);
  out.U8(0x1A);
  out.U8(16);
  out.U16(0);
  out.U16(orderCount);
  out.U16(sampleCount);
  out.U16(patternCount);
  out.U16(0);       // flags
  out.U16(0x1320);  // Scream Tracker 3.20
  out.U16(2);       // unsigned samples
  out.Text("SCRM", 4);
  out.U8(song.globalVolume);
  out.U8(song.speed);
  out.U8(song.tempo);
  out.U8(0x80 | std::clamp(song.mixVolume, 16, 127));  // stereo
  out.U8(0);
  out.U8(252);  // the channel pan table follows
  out.Zeros(8);
  out.U16(0);
  // Left channel numbers run 0..7 and right ones 8..15. A channel panned under 128 takes a left
  // slot while any remain; the others take right slots, and fall back to left ones once the eight
  // right slots are used. Unused channels are written as 255.
  int left = 0;
  int right = 8;
  for (int ch = 0; ch < 32; ++ch) {
    if (ch >= song.channels) {
      out.U8(255);
    } else if (song.channelPan[ch] < 128 && left < 8) {
      out.U8(left++);
    } else {
      out.U8(right < 16 ? right++ : left++);
    }
  }
  for (int i = 0; i < orderCount; ++i) {
    out.U8(i < static_cast<int>(song.orders.size()) ? song.orders[i] : 255);
  }
  // Sample and pattern parapointers are reserved here as zeros and patched once their targets are
  // placed. Each target is aligned to 16 bytes, so Size() / 16 is exact.
  const size_t samplePointers = out.Size();
  out.Zeros(static_cast<size_t>(sampleCount) * 2);
  const size_t patternPointers = out.Size();
  out.Zeros(static_cast<size_t>(patternCount) * 2);
  for (int ch = 0; ch < 32; ++ch) {
    // The 0x20 bit marks the pan as valid, and the low nibble scales 0..255 onto 0..15 with
    // rounding. A pan of 128 becomes (1920 + 127) / 255 = 8, and 255 becomes 15.
    out.U8(ch < song.channels ? 0x20 | (song.channelPan[ch] * 15 + 127) / 255 : 0x08);
  }

  std::vector<size_t> dataPointerAt;
  for (int i = 0; i < sampleCount; ++i) {
    const Sample& s = song.samples[i];
    out.AlignTo(16);
    out.PatchU16(samplePointers + 2 * i, static_cast<int>(out.Size() / 16));
    out.U8(1);
    out.Text("", 12);
    // The sample data's parapointer takes three bytes: one high byte and a low word. They are
    // zeroed here and patched after the patterns, once the data's position is known.
    dataPointerAt.push_back(out.Size());
    out.Zeros(3);
    out.U32(static_cast<uint32_t>(s.data.size()));
    out.U32(static_cast<uint32_t>(s.Loops() ? s.loopStart : 0));
    out.U32(static_cast<uint32_t>(s.Loops() ? s.loopEnd : 0));
    out.U8(s.volume);
    out.U8(0);
    out.U8(0);
    out.U8(s.Loops() ? 1 : 0);
    // The rate is written as the speed at which S3M plays C-4, and C-4 is the note that reference
    // note 60 becomes.
    out.U32(static_cast<uint32_t>(s.rate));
    out.Zeros(12);
    out.Text(s.name, 28);
    out.Text("SCRS", 4);
  }
  for (int p = 0; p < patternCount; ++p) {
    out.AlignTo(16);
    out.PatchU16(patternPointers + 2 * p, static_cast<int>(out.Size() / 16));
    for (uint8_t b : WriteS3mPattern(song, p)) {
      out.U8(b);
    }
  }
  for (int i = 0; i < sampleCount; ++i) {
    out.AlignTo(16);
    const size_t para = out.Size() / 16;
    out.PatchU8(dataPointerAt[i], static_cast<int>(para >> 16));
    out.PatchU16(dataPointerAt[i] + 1, static_cast<int>(para & 0xFFFF));
    for (int16_t v : song.samples[i].data) {
      // The header declares the samples unsigned. Flipping the top bit moves signed values there,
      // so -128 becomes 0x00 and 0 becomes 0x80.
      out.U8(EightBit(v) ^ 0x80);
    }
  }
  out.AlignTo(16);
  return out.Take();
}

// ---------------------------------------------------------------- XM

int XmNote(int note) {
  if (note == kNoteOff) {
    // 97 is XM's key-off.
    return 97;
  }
  // The reference note 60 becomes XM note 49. The accepted range 1..96 therefore admits song notes
  // 12 to 107.
  const int xm = note - kReferenceNote + 49;
  if (xm < 1 || xm > 96) {
    throw std::invalid_argument("XM note out of range");
  }
  return xm;
}

// Each cell starts with a flag byte whose 0x80 bit marks the packed form, even when the cell is
// empty. Only the fields that are flagged follow. The pattern header is written after the cells,
// because it needs their packed size.
void WriteXmPattern(ByteWriter& out, const TrackerSong& song, int p) {
  ByteWriter data;
  for (int row = 0; row < song.patterns[p].rows; ++row) {
    for (int ch = 0; ch < song.channels; ++ch) {
      Cell c = song.At(p, row, ch);
      // A new note takes its sample's panning: set the channel's again.
      if (c.note >= 0 && c.effect == Effect::None) {
        c.effect = Effect::Panning;
        c.param = static_cast<uint8_t>(song.channelPan[static_cast<size_t>(ch)]);
      }
      const auto [effect, param] = ProTrackerEffect(c);
      // In the volume column, 0x10 + v sets a volume, so 64 gives 0x50. A slide without a set
      // volume becomes 0x60 + n going down or 0x70 + n going up, so -2 gives 0x62.
      int volume = c.volume >= 0 ? 0x10 + c.volume : 0;
      if (c.volume < 0 && c.volumeSlide != 0)
        volume = (c.volumeSlide > 0 ? 0x70 : 0x60) + std::min(std::abs(c.volumeSlide), 15);
      int flags = 0x80;
      if (c.note != kNoNote)
        flags |= 1;
      if (c.instrument > 0)
        flags |= 2;
      if (volume > 0)
        flags |= 4;
      // Command and parameter are flagged separately. An arpeggio (command 0) with a nonzero
      // parameter writes only the parameter byte.
      if (effect != 0)
        flags |= 8;
      if (param != 0)
        flags |= 16;
      data.U8(flags);
      if (flags & 1)
        data.U8(XmNote(c.note));
      if (flags & 2)
        data.U8(c.instrument);
      if (flags & 4)
        data.U8(volume);
      if (flags & 8)
        data.U8(effect);
      if (flags & 16)
        data.U8(param);
    }
  }
  // The header length 9 counts the fields that follow it: this length, the packing byte, the row
  // count and the packed size.
  out.U32(9);
  out.U8(0);
  out.U16(song.patterns[p].rows);
  out.U16(static_cast<int>(data.Size()));
  for (uint8_t b : data.Take()) {
    out.U8(b);
  }
}

// The instrument header is padded to the 263 bytes its first field declares, and its one sample
// header and delta-coded data follow. Every entry of the 96-note sample map is zero, so each note
// plays the instrument's single sample.
void WriteXmInstrument(ByteWriter& out, const Instrument& instrument, const Sample& s) {
  const size_t start = out.Size();
  out.U32(263);
  out.Text(instrument.name, 22);
  out.U8(0);
  out.U16(1);
  out.U32(40);
  out.Zeros(96);  // every note plays the one sample
  const Envelope& env = instrument.volumeEnvelope;
  for (size_t i = 0; i < 12; ++i) {
    out.U16(i < env.points.size() ? env.points[i].tick : 0);
    out.U16(i < env.points.size() ? env.points[i].level : 0);
  }
  out.Zeros(48);
  out.U8(static_cast<int>(env.points.size()));
  out.U8(0);
  out.U8(std::max(env.sustainPoint, 0));
  out.U8(0);
  out.U8(0);
  out.Zeros(3);
  // Bit 1 turns the volume envelope on, and bit 2 holds it at its sustain point until key-off.
  int type = env.points.empty() ? 0 : 1;
  if (env.sustainPoint >= 0)
    type |= 2;
  out.U8(type);
  out.U8(0);
  out.Zeros(4);
  out.U16(env.fadeout);
  while (out.Size() - start < 263) {
    out.U8(0);
  }
  // The tuning is measured from 8363 Hz, split into a whole-semitone relative note and a finetune.
  // At 44100 Hz the distance is 28.78 semitones, giving relative 29, and -0.22 semitones rounds to
  // -3 sixteenths, giving finetune -24.
  const double semis = 12.0 * std::log2(s.rate / 8363.0);
  const int relative = static_cast<int>(std::lround(semis));
  // FastTracker 2 tunes in sixteenths of a semitone (the low three bits of
  // the finetune are dropped), so round to one of those.
  const int finetune = std::clamp(8 * static_cast<int>(std::lround((semis - relative) * 16.0)), -128, 120);
  // These fields count bytes, and each 16-bit frame takes two. The 0x10 flag below marks the data
  // as 16-bit.
  out.U32(static_cast<uint32_t>(s.data.size() * 2));
  out.U32(static_cast<uint32_t>(s.Loops() ? s.loopStart * 2 : 0));
  out.U32(static_cast<uint32_t>(s.Loops() ? (s.loopEnd - s.loopStart) * 2 : 0));
  out.U8(s.volume);
  out.U8(finetune & 0xFF);
  out.U8((s.Loops() ? 1 : 0) | 0x10);
  out.U8(s.pan);
  out.U8(relative & 0xFF);
  out.U8(0);
  out.Text(s.name, 22);
  // The data is delta-coded: each word is the difference from the sample before it, wrapping at 16
  // bits. The values 100 and 90 are written as 100 and 0xFFF6.
  int16_t previous = 0;
  for (int16_t v : s.data) {
    out.U16(static_cast<uint16_t>(v - previous));
    previous = v;
  }
}

std::vector<uint8_t> WriteXm(const TrackerSong& song) {
  ByteWriter out;
  out.Text("Extended Module: ", 17);
  out.Text(song.title, 20);
  out.U8(0x1A);
  out.Text("moxvale composer", 20);
  out.U16(0x0104);
  out.U32(276);
  // This is the song length, followed by a restart position of 0. All 256 order slots are written,
  // and the unused ones are zero.
  out.U16(static_cast<int>(song.orders.size()));
  out.U16(0);
  out.U16(song.channels);
  out.U16(PatternCount(song));
  out.U16(static_cast<int>(song.instruments.size()));
  out.U16(1);  // linear frequencies
  out.U16(song.speed);
  out.U16(song.tempo);
  for (size_t i = 0; i < 256; ++i) {
    out.U8(i < song.orders.size() ? song.orders[i] : 0);
  }
  for (int p = 0; p < PatternCount(song); ++p) {
    WriteXmPattern(out, song, p);
  }
  for (const Instrument& instrument : song.instruments) {
    // Instrument sample numbers are 1-based, hence the -1. Each instrument carries the one sample
    // it plays.
    WriteXmInstrument(out, instrument, song.samples[static_cast<size_t>(instrument.sample - 1)]);
  }
  return out.Take();
}

// ---------------------------------------------------------------- IT

int ItNote(int note) {
  if (note == kNoteOff) {
    return 255;
  }
  // IT numbers notes 0..119, with C-5 at 60, so the song's notes pass through unchanged. 255 is
  // IT's note-off.
  if (note < 0 || note > 119) {
    throw std::invalid_argument("IT note out of range");
  }
  return note;
}

// Bit 1 turns the envelope on and bit 4 turns the sustain loop on. The loop is set to begin and
// end at the sustain point, so the envelope holds there. Each of the 25 nodes is written as a
// level byte followed by a tick word.
void WriteItEnvelope(ByteWriter& out, const Envelope& env) {
  int flags = env.points.empty() ? 0 : 1;
  if (env.sustainPoint >= 0)
    flags |= 4;
  out.U8(flags);
  out.U8(static_cast<int>(env.points.size()));
  out.U8(0);
  out.U8(0);
  out.U8(std::max(env.sustainPoint, 0));
  out.U8(std::max(env.sustainPoint, 0));
  for (size_t i = 0; i < 25; ++i) {
    out.U8(i < env.points.size() ? env.points[i].level : 0);
    out.U16(i < env.points.size() ? env.points[i].tick : 0);
  }
  out.U8(0);
}

void WriteItInstrument(ByteWriter& out, const Instrument& instrument) {
  out.Text("IMPI", 4);
  out.Text("", 12);
  out.U8(0);
  out.U8(2);  // a new note releases the old one, which fades out on its own
  out.U8(0);
  out.U8(0);
  // The fadeout is divided by 32 and clamped to 0..256.
  out.U16(std::clamp(instrument.volumeEnvelope.fadeout / 32, 0, 256));
  out.U8(0);
  out.U8(60);
  out.U8(128);
  out.U8(0x80 | 32);  // the channel's pan applies
  out.U8(0);
  out.U8(0);
  out.U16(0x0214);
  out.U8(1);
  out.U8(0);
  out.Text(instrument.name, 26);
  out.U8(0);
  out.U8(0);
  out.U8(0);
  out.U8(0);
  out.U16(0);
  // The note map sends each of the 120 notes to itself on the instrument's one sample, so the
  // sample sounds at the note played.
  for (int note = 0; note < 120; ++note) {
    out.U8(note);
    out.U8(instrument.sample);
  }
  WriteItEnvelope(out, instrument.volumeEnvelope);
  // The panning and pitch envelopes are written empty, so they stay off.
  WriteItEnvelope(out, Envelope{});
  WriteItEnvelope(out, Envelope{});
  out.Zeros(4);
}

std::vector<uint8_t> WriteItPattern(const TrackerSong& song, int p) {
  ByteWriter data;
  for (int row = 0; row < song.patterns[p].rows; ++row) {
    for (int ch = 0; ch < song.channels; ++ch) {
      const Cell& c = song.At(p, row, ch);
      int volume = c.volume;
      // IT's volume column encodes slides up as 85 + n and slides down as 95 + n, with n capped at
      // 9. A slide of -1 becomes 96 and one of +2 becomes 87.
      if (c.volume < 0 && c.volumeSlide != 0)
        volume = (c.volumeSlide > 0 ? 85 : 95) + std::min(std::abs(c.volumeSlide), 9);
      int mask = 0;
      if (c.note != kNoNote)
        mask |= 1;
      if (c.instrument > 0)
        mask |= 2;
      if (volume >= 0)
        mask |= 4;
      if (c.effect != Effect::None)
        mask |= 8;
      if (mask == 0) {
        continue;
      }
      // The 0x80 bit says a mask byte follows. The mask is written for every cell rather than
      // reused from the channel's previous one.
      data.U8((ch + 1) | 0x80);
      data.U8(mask);
      if (mask & 1)
        data.U8(ItNote(c.note));
      if (mask & 2)
        data.U8(c.instrument);
      if (mask & 4)
        data.U8(volume);
      if (c.effect != Effect::None) {
        const EffectBytes e = LetterEffect(c, true);
        data.U8(e.command);
        data.U8(e.param);
      }
    }
    data.U8(0);
  }
  ByteWriter out;
  out.U16(static_cast<int>(data.Size()));
  out.U16(song.patterns[p].rows);
  out.Zeros(4);
  for (uint8_t b : data.Take()) {
    out.U8(b);
  }
  return out.Take();
}

std::vector<uint8_t> WriteIt(const TrackerSong& song) {
  // One extra order slot holds the 255 end marker written after the orders.
  const int orderCount = static_cast<int>(song.orders.size()) + 1;
  const int instrumentCount = static_cast<int>(song.instruments.size());
  const int sampleCount = static_cast<int>(song.samples.size());
  const int patternCount = PatternCount(song);
  ByteWriter out;
  out.Text("IMPM", 4);
  out.Text(song.title, 26);
  out.U16(0x1004);
  out.U16(orderCount);
  out.U16(instrumentCount);
  out.U16(sampleCount);
  out.U16(patternCount);
  out.U16(0x0214);
  out.U16(0x0214);
  out.U16(1 | 4 | 8);  // stereo, instruments, linear slides
  out.U16(0);
  out.U8(std::clamp(song.globalVolume * 2, 0, 128));
  out.U8(std::clamp(song.mixVolume, 0, 128));
  out.U8(song.speed);
  out.U8(song.tempo);
  out.U8(128);
  out.U8(0);
  out.U16(0);
  out.U32(0);
  out.U32(0);
  for (int ch = 0; ch < 64; ++ch) {
    // A pan of 0..255 scales to 0..64, so 128 becomes 32 and 255 becomes 64. Unused channels get
    // 0x80, which disables them, together with a centred pan.
    out.U8(ch < song.channels ? (song.channelPan[ch] * 64 + 127) / 255 : 0x80 | 32);
  }
  for (int ch = 0; ch < 64; ++ch) {
    out.U8(64);
  }
  for (int order : song.orders) {
    out.U8(order);
  }
  out.U8(255);
  // The instrument, sample-header and pattern offsets are 32-bit absolute file positions. Each
  // table is reserved as zeros and patched as its part is written.
  const size_t instrumentOffsets = out.Size();
  out.Zeros(static_cast<size_t>(instrumentCount) * 4);
  const size_t sampleOffsets = out.Size();
  out.Zeros(static_cast<size_t>(sampleCount) * 4);
  const size_t patternOffsets = out.Size();
  out.Zeros(static_cast<size_t>(patternCount) * 4);

  for (int i = 0; i < instrumentCount; ++i) {
    out.PatchU32(instrumentOffsets + 4 * i, static_cast<uint32_t>(out.Size()));
    WriteItInstrument(out, song.instruments[i]);
  }
  std::vector<size_t> dataPointerAt;
  for (int i = 0; i < sampleCount; ++i) {
    const Sample& s = song.samples[i];
    out.PatchU32(sampleOffsets + 4 * i, static_cast<uint32_t>(out.Size()));
    out.Text("IMPS", 4);
    out.Text("", 12);
    out.U8(0);
    out.U8(64);
    // The flags mark the sample as present and 16-bit, with bit 16 added only when it loops. The
    // length and loop points below count sample frames.
    out.U8(1 | 2 | (s.Loops() ? 16 : 0));  // present, 16-bit, looped
    out.U8(s.volume);
    out.Text(s.name, 26);
    out.U8(1);  // signed
    out.U8(0);
    out.U32(static_cast<uint32_t>(s.data.size()));
    out.U32(static_cast<uint32_t>(s.Loops() ? s.loopStart : 0));
    out.U32(static_cast<uint32_t>(s.Loops() ? s.loopEnd : 0));
    out.U32(static_cast<uint32_t>(s.rate));
    out.U32(0);
    out.U32(0);
    // The data offset is patched once the patterns are written, because the sample data comes
    // after them.
    dataPointerAt.push_back(out.Size());
    out.U32(0);
    out.Zeros(4);
  }
  for (int p = 0; p < patternCount; ++p) {
    out.PatchU32(patternOffsets + 4 * p, static_cast<uint32_t>(out.Size()));
    for (uint8_t b : WriteItPattern(song, p)) {
      out.U8(b);
    }
  }
  for (int i = 0; i < sampleCount; ++i) {
    out.PatchU32(dataPointerAt[i], static_cast<uint32_t>(out.Size()));
    for (int16_t v : song.samples[i].data) {
      out.U16(static_cast<uint16_t>(v));
    }
  }
  return out.Take();
}

}  // namespace

std::vector<uint8_t> WriteModule(const TrackerSong& song, ModuleFormat format) {
  // Each format has its own writer. The throw is reached only for a value outside the four
  // enumerators.
  switch (format) {
    case ModuleFormat::Mod:
      return WriteMod(song);
    case ModuleFormat::S3m:
      return WriteS3m(song);
    case ModuleFormat::Xm:
      return WriteXm(song);
    case ModuleFormat::It:
      return WriteIt(song);
  }
  throw std::invalid_argument("unknown module format");
}

}  // namespace moxvale::collection
