// The format-neutral picture of a tracker module that every writer turns into
// its own file layout: samples, instruments, patterns of cells, the order list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace moxvale::collection {

// Effects the arranger uses; each writer maps them to its format's letters.
enum class Effect : uint8_t {
  None,
  Arpeggio,            // param: semitones of the second and third notes (hi, lo nibble)
  NoteCut,             // param: tick at which the note stops
  NoteDelay,           // param: tick at which the note starts
  PatternBreak,        // param unused: the next row played is row 0 of the next order
  VolumeSlide,         // param: up (high nibble) or down (low nibble) on every tick after the first
  TonePortamento,      // param: speed; the cell's note is where the pitch glides to
  Vibrato,             // param: speed (high nibble) and depth (low nibble)
  VibratoVolumeSlide,  // vibrato goes on as set before; param as VolumeSlide
  Panning              // param: 0 left .. 255 right
};

inline constexpr int kNoNote = -1;
inline constexpr int kNoteOff = -2;  // release (envelope) or cut where a format has no release

struct Cell {
  int note = kNoNote;  // MIDI-style semitone index where 60 sounds the sample at its reference rate
  int instrument = 0;  // 1-based; 0 = none
  int volume = -1;     // 0..64; -1 = none
  // A volume slide in the volume column, per tick (+ up, - down, at most 9),
  // where the cell sets no volume. Formats without a volume column carry it
  // in the effect column when that is free.
  int volumeSlide = 0;
  Effect effect = Effect::None;
  uint8_t param = 0;
};

struct Envelope {
  struct Point {
    int tick;
    int level;  // 0..64
  };
  std::vector<Point> points;  // empty = no envelope
  int sustainPoint = -1;
  int fadeout = 0;  // per tick, in 1/65536 of full volume
};

struct Sample {
  std::string name;
  std::vector<int16_t> data;  // full-scale 16-bit; 8-bit formats keep the high byte
  int loopStart = 0;
  int loopEnd = 0;   // exclusive; loopEnd > loopStart means the sample loops
  int rate = 44100;  // playback rate at the reference note (MIDI 60)
  int volume = 64;   // default volume 0..64
  int pan = 128;     // 0..255
  bool Loops() const { return loopEnd > loopStart; }
};

struct Instrument {
  std::string name;
  int sample = 0;  // 1-based
  Envelope volumeEnvelope;
};

struct Pattern {
  int rows = 64;
  std::vector<Cell> cells;  // rows * channels, row-major
};

struct TrackerSong {
  std::string title;
  int channels = 4;
  int speed = 6;                // ticks per row
  int tempo = 125;              // tracker BPM: a tick lasts 2.5 / tempo seconds
  int globalVolume = 64;        // 0..64
  int mixVolume = 48;           // the file's master/mix volume where a format has one, 0..127
  std::vector<int> channelPan;  // 0..255 per channel
  std::vector<Sample> samples;
  std::vector<Instrument> instruments;  // one per sample where the format has instruments
  std::vector<Pattern> patterns;
  std::vector<int> orders;

  Cell& At(int pattern, int row, int channel) {
    return patterns[pattern].cells[static_cast<size_t>(row * channels + channel)];
  }
  const Cell& At(int pattern, int row, int channel) const {
    return patterns[pattern].cells[static_cast<size_t>(row * channels + channel)];
  }
};

enum class ModuleFormat { Mod, S3m, Xm, It };

// The file's bytes in the given format. The song must fit the format's limits
// (the arranger sees to it): MOD 4 channels, 64-row patterns, notes 48..83.
std::vector<uint8_t> WriteModule(const TrackerSong& song, ModuleFormat format);

}  // namespace moxvale::collection
