// The composed music of one piece, independent of how it is rendered: parts
// of note events on a grid of rows (four rows to a beat). The module arranger
// and the remake renderer both read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace moxvale::collection {

// Tom, Rim and Shaker are a piece's own percussion beside its kit: a tuned
// tom (or conga), a rim click (or cowbell, or clave) and a shaker.
enum class Role {
  Kick,
  Snare,
  Clap,
  ClosedHat,
  OpenHat,
  Crash,
  Tom,
  Rim,
  Shaker,
  Bass,
  Pad,
  Arp,
  Lead,
  Counter
};

struct NoteEvent {
  int row = 0;
  int length = 1;  // rows
  int pitch = 60;  // MIDI
  float velocity = 1.0F;
};

struct Part {
  Role role;
  int voices = 1;  // notes that may sound at once
  std::vector<NoteEvent> notes;
};

// The timbres a piece is drawn with, shared by its module samples and its
// remake's synthesis.
enum class Timbre { Saw, Square, Pulse, Triangle, Organ, Soft, Bell };

struct Palette {
  Timbre bass = Timbre::Saw;
  Timbre pad = Timbre::Saw;
  Timbre lead = Timbre::Square;
  Timbre arp = Timbre::Pulse;
  float bassBrightness = 0.5F;  // 0 = dark, 1 = open
  float bassResonance = 0.2F;   // the remake's filter resonance
  bool tightDrums = true;       // electronic kit; false = softer, longer kit
  float width = 1.0F;           // how far the module's channels spread from the centre
  float weight = 1.0F;          // the module's bass and kick against the rest
};

struct Score {
  int tempo = 125;  // tracker BPM with six ticks a row: also the musical BPM
  int speed = 6;
  int rows = 0;             // total rows, ending included
  int swingTicks = 0;       // delay of every odd row, in ticks
  int endingRow = 0;        // where the final chord starts; from there the piece dies away
  uint64_t seed = 0;        // the piece's own: its sounds and its way of playing
  double bassSlides = 0.1;  // how often the bass glides into a legato note
  struct FormSection {
    std::string kind;  // "intro", "verse", "chorus", ...
    int bars;
  };
  std::vector<FormSection> form;  // the sections in order, for reports
  Palette palette;
  std::vector<Part> parts;

  double RowSeconds() const { return speed * 2.5 / tempo; }
  const Part* Find(Role role) const {
    for (const Part& p : parts) {
      if (p.role == role) {
        return &p;
      }
    }
    return nullptr;
  }
};

}  // namespace moxvale::collection
