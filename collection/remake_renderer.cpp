/*
 * Renders a Score into interleaved stereo floats at kRemakeRate, using synthesised instruments, a
 * programmed drum kit and its own effects. A Renderer holds four buses of the requested length:
 * dry, ducked, and the delay and reverb sends. Run hands each part to a render method chosen by
 * its role, and every voice writes through Emit, which adds the sample to the dry or ducked bus
 * and a scaled copy to the sends. Only once all parts are rendered can the kick times collected on
 * the way shape the duck envelope applied to the ducked bus. The summed mix is then shelved, delay
 * and reverb add their wet signal from the sends, and a DC filter and end fade produce the output.
 */
#include "remake_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp.h"
#include "rng.h"
#include "sample_synth.h"

namespace moxvale::collection {
namespace {

constexpr double kRate = kRemakeRate;

// Equal-power gains of a position from -1 (left) to 1 (right).
struct Pan {
  // Position -1 gives left 1 and right 0, while 0 gives 0.707 on each side. Since left² + right²
  // is always 1, loudness holds across the field.
  double left, right;
  explicit Pan(double position)
      : left(std::cos((position + 1.0) * std::numbers::pi / 4.0)),
        right(std::sin((position + 1.0) * std::numbers::pi / 4.0)) {}
};

// A stereo bus that voices are mixed into.
struct Bus {
  std::vector<float> left, right;
  explicit Bus(size_t frames) : left(frames, 0.0F), right(frames, 0.0F) {}
  void Add(size_t i, double v, const Pan& pan) {
    // Samples past the bus end are dropped, so notes and tails that run past the piece length are
    // cut off there.
    if (i >= left.size())
      return;
    left[i] += static_cast<float>(v * pan.left);
    right[i] += static_cast<float>(v * pan.right);
  }
};

// delay and reverb scale the copy sent to those buses. ducked routes the direct signal to the bus
// that dips under each kick.
struct Sends {
  double delay = 0.0;
  double reverb = 0.0;
  bool ducked = false;
};

class Oscillator {
 public:
  Oscillator(Timbre timbre, double phase) : timbre_(timbre), phase_(phase) {}
  // Phase runs in [0, 1) and advances by frequency / kRate each sample, e.g. 441 Hz at 44100 Hz
  // adds 0.01. Each call returns one sample and moves the phase on, so one Oscillator serves one
  // voice.
  double Next(double frequency) {
    const double dt = frequency / kRate;
    double v = 0.0;
    switch (timbre_) {
      case Timbre::Saw:
        v = 2.0 * phase_ - 1.0 - PolyBlep(phase_, dt);
        break;
      case Timbre::Square:
      case Timbre::Pulse: {
        // Pulse has a quarter duty cycle and Square a half. The second PolyBlep term is taken at
        // the falling edge, where phase reaches width.
        const double width = timbre_ == Timbre::Pulse ? 0.25 : 0.5;
        v = (phase_ < width ? 1.0 : -1.0) + PolyBlep(phase_, dt) -
            PolyBlep(std::fmod(phase_ + 1.0 - width, 1.0), dt);
        break;
      }
      case Timbre::Triangle:
        // Gives -1 at phase 0 and 1 at phase 0.5.
        v = 1.0 - 4.0 * std::abs(phase_ - 0.5);
        break;
      case Timbre::Organ:
        v = std::sin(kTwoPi * phase_) + 0.6 * std::sin(2 * kTwoPi * phase_) +
            0.4 * std::sin(3 * kTwoPi * phase_) + 0.25 * std::sin(4 * kTwoPi * phase_);
        // The four partials can sum to about 2.25, and halving keeps the organ near the other
        // timbres' level.
        v *= 0.5;
        break;
      case Timbre::Soft:
        v = std::sin(kTwoPi * phase_) + 0.2 * std::sin(2 * kTwoPi * phase_);
        break;
      case Timbre::Bell: {
        // Two-operator FM, a soft electric piano.
        const double mod = std::sin(kTwoPi * modPhase_) * 1.2 * bellIndex_;
        v = std::sin(kTwoPi * phase_ + mod);
        modPhase_ += dt;
        modPhase_ -= std::floor(modPhase_);
        // The modulation depth shrinks each sample and halves after about 9,900 samples, so a note
        // starts bright and mellows toward a sine.
        bellIndex_ *= 0.99993;
        break;
      }
    }
    phase_ += dt;
    phase_ -= std::floor(phase_);
    return v;
  }

 private:
  Timbre timbre_;
  double phase_;
  double modPhase_ = 0.0;
  double bellIndex_ = 1.0;
};

// Gives the envelope level at time t for a note held length seconds: a linear rise over a, a
// linear fall to s over d, then a hold. After length, the level fades linearly to zero over r from
// the value it had at length, so a note released mid-attack fades from where it was. Example:
// length 0.1, a 0.01, d 0.3, s 0.75 gives 0.925 at release and 0.4625 after a further r/2.
double Adsr(double t, double length, double a, double d, double s, double r) {
  double level;
  if (t < a) {
    level = t / a;
  } else if (t < a + d) {
    level = 1.0 - (1.0 - s) * (t - a) / d;
  } else {
    level = s;
  }
  if (t > length) {
    const double held = length < a ? length / a : (length < a + d ? 1.0 - (1.0 - s) * (length - a) / d : s);
    level = held * std::max(0.0, 1.0 - (t - length) / r);
  }
  return level;
}

class Renderer {
 public:
  // frames fixes every bus's length and so the output length. seed drives only rng_, which picks
  // oscillator phases and varies drum levels.
  Renderer(const Score& score, int frames, uint64_t seed)
      : score_(score),
        frames_(static_cast<size_t>(frames)),
        rng_(seed),
        dry_(frames_),
        delaySend_(frames_),
        reverbSend_(frames_),
        ducked_(frames_) {}

  std::vector<float> Run();

 private:
  // Start time in seconds. Odd rows are pushed late by swingTicks ticks of 2.5 / tempo seconds
  // each, e.g. 2 ticks at 125 BPM gives 40 ms.
  double Start(const NoteEvent& n) const {
    double t = n.row * score_.RowSeconds();
    if (n.row % 2 == 1)
      t += score_.swingTicks * 2.5 / score_.tempo;
    return t;
  }
  Bus& Target(const Sends& s) { return s.ducked ? ducked_ : dry_; }
  // The direct bus gets v at full level and each send gets v scaled by its amount, all with the
  // same pan.
  void Emit(size_t i, double v, const Pan& pan, const Sends& s) {
    Target(s).Add(i, v, pan);
    if (s.delay > 0)
      delaySend_.Add(i, v * s.delay, pan);
    if (s.reverb > 0)
      reverbSend_.Add(i, v * s.reverb, pan);
  }
  void RenderDrums(const Part& part);
  void RenderBass(const Part& part);
  void RenderPad(const Part& part);
  void RenderLead(const Part& part, Timbre timbre, double level, double pan, const Sends& sends, bool pluck);
  void ApplyDelay(Bus& out);
  void ApplyReverb(Bus& out);

  const Score& score_;
  size_t frames_;
  Rng rng_;
  Bus dry_, delaySend_, reverbSend_, ducked_;
  // RenderDrums fills this for kick parts and Run reads it for ducking, so every part must be
  // rendered first.
  std::vector<double> kickTimes_;
};

// Level, stereo position and reverb send of each drum.
struct DrumVoice {
  Role role;
  double level, pan, reverb;
};
// The kick is centred and has no reverb. A role missing from this table is not drawn at all.
constexpr DrumVoice kDrumVoices[] = {
    {Role::Kick, 0.75, 0.0, 0.0},       {Role::Snare, 0.55, 0.05, 0.25}, {Role::Clap, 0.45, -0.1, 0.3},
    {Role::ClosedHat, 0.22, 0.3, 0.05}, {Role::OpenHat, 0.2, 0.3, 0.1},  {Role::Crash, 0.2, -0.35, 0.2},
    {Role::Tom, 0.4, -0.3, 0.2},        {Role::Rim, 0.2, 0.4, 0.15},     {Role::Shaker, 0.18, -0.45, 0.1},
};

void Renderer::RenderDrums(const Part& part) {
  const auto* voice = std::find_if(std::begin(kDrumVoices), std::end(kDrumVoices),
                                   [&](const DrumVoice& d) { return d.role == part.role; });
  if (voice == std::end(kDrumVoices))
    return;
  const double level = voice->level;
  const double pan = voice->pan;
  Sends sends;
  sends.reverb = voice->reverb;
  // The remake's kit is its own, programmed anew beside the original's.
  const Sample hit =
      SynthesizeSample(part.role, score_.palette, kRemakeRate, 0, true, false, score_.seed ^ 0x5EED);
  for (const NoteEvent& n : part.notes) {
    const double start = Start(n);
    if (part.role == Role::Kick)
      kickTimes_.push_back(start);
    const size_t first = static_cast<size_t>(start * kRate);
    // Each hit a little different in level and brightness, as played by hand.
    const double v = level * n.velocity * (1.0 + 0.04 * rng_.Signed());
    const Pan position(pan);
    for (size_t i = 0; i < hit.data.size(); ++i) {
      // The sample data is 16-bit, so dividing by 32768 brings it to about -1..1.
      Emit(first + i, v * hit.data[i] / 32768.0, position, sends);
    }
  }
}

void Renderer::RenderBass(const Part& part) {
  const Palette& p = score_.palette;
  Sends sends;
  sends.ducked = true;
  for (const NoteEvent& n : part.notes) {
    const double start = Start(n);
    // The note sounds for 92% of its rows, leaving a gap before the next. Rendering runs 80 ms
    // longer to cover the 60 ms release.
    const double length = n.length * score_.RowSeconds() * 0.92;
    const double frequency = MidiToHz(n.pitch);
    // Each note gets a fresh oscillator with a random start phase; the sub sine always starts at
    // zero.
    Oscillator osc(p.bass, rng_.Real());
    Oscillator sub(Timbre::Soft, 0.0);
    Svf filter;
    const Pan center(0.0);
    const double accent = n.velocity > 0.9 ? 1.0 : 0.0;
    const size_t first = static_cast<size_t>(start * kRate);
    const size_t count = static_cast<size_t>((length + 0.08) * kRate);
    for (size_t i = 0; i < count; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double env = Adsr(t, length, 0.003, 0.25, 0.7, 0.06);
      const double sweep = std::exp(-t / (0.08 + 0.12 * p.bassResonance));
      // Cutoff falls from an accented peak toward 120 Hz + 2f. Example: at 55 Hz, brightness 0.5
      // and velocity above 0.9, the onset cutoff is 230 + 2000 × 1.2 = 2630 Hz.
      const double cutoff =
          120.0 + frequency * 2.0 + (400.0 + 3200.0 * p.bassBrightness) * sweep * (0.6 + 0.6 * accent);
      // Filter coefficients are refreshed every 16 samples rather than on each one.
      if (i % 16 == 0)
        filter.Set(cutoff, 0.2 + 0.7 * p.bassResonance, kRate);
      filter.Run(osc.Next(frequency));
      // tanh saturates the filtered tone, and a sine an octave below is added under it.
      const double v = std::tanh(1.5 * filter.Low()) * 0.8 + 0.2 * sub.Next(frequency * 0.5);
      Emit(first + i, 0.42 * n.velocity * env * v, center, sends);
    }
  }
}

void Renderer::RenderPad(const Part& part) {
  const Palette& p = score_.palette;
  Sends sends;
  sends.reverb = 0.35;
  sends.ducked = true;
  for (const NoteEvent& n : part.notes) {
    const double start = Start(n);
    const double length = n.length * score_.RowSeconds();
    const size_t first = static_cast<size_t>(start * kRate);
    // Long chords swell in; short stabs speak at once.
    const double attack = std::min(0.25, 0.25 * length);
    // For example, a 0.5 s chord gets a 0.125 s attack and a 0.35 s release; from 2 s on, the
    // release stays at 0.8 s.
    const double release = std::min(0.8, 0.2 + 0.3 * length);
    const size_t count = static_cast<size_t>((length + release + 0.05) * kRate);
    const double frequency = MidiToHz(n.pitch);
    // Three detuned voices spread across the stereo field.
    std::array<Oscillator, 3> osc = {Oscillator(p.pad, rng_.Real()), Oscillator(p.pad, rng_.Real()),
                                     Oscillator(p.pad, rng_.Real())};
    // About ±8 cents around the middle voice.
    const std::array<double, 3> detune = {0.9954, 1.0, 1.0046};
    const std::array<Pan, 3> pans = {Pan(-0.6), Pan(0.0), Pan(0.6)};
    std::array<Svf, 3> filters;
    for (size_t i = 0; i < count; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double env = Adsr(t, length, attack, 0.5, 0.8, release);
      if (i % 32 == 0) {
        // The LFO runs on absolute time, start + t, so successive chords continue one slow 0.15 Hz
        // sweep. The cutoff moves between 2f + 1400 Hz and 2f + 3800 Hz.
        const double lfo = 0.5 + 0.5 * std::sin(kTwoPi * 0.15 * (start + t));
        for (Svf& f : filters)
          f.Set(1400.0 + 2400.0 * lfo + frequency * 2.0, 0.15, kRate);
      }
      for (size_t v = 0; v < 3; ++v) {
        filters[v].Run(osc[v].Next(frequency * detune[v]));
        Emit(first + i, 0.075 * n.velocity * env * filters[v].Low(), pans[v], sends);
      }
    }
  }
}

void Renderer::RenderLead(const Part& part, Timbre timbre, double level, double pan, const Sends& sends,
                          bool pluck) {
  const Pan position(pan);
  for (size_t k = 0; k < part.notes.size(); ++k) {
    const NoteEvent& n = part.notes[k];
    const double start = Start(n);
    double length = n.length * score_.RowSeconds();
    // Cut at the next note's start, so a new note never overlaps the previous one's held part;
    // release tails can still overlap.
    if (k + 1 < part.notes.size())
      length = std::min(length, Start(part.notes[k + 1]) - start);
    const size_t first = static_cast<size_t>(start * kRate);
    const double release = pluck ? 0.05 : 0.18;
    // A pluck renders 0.35 s past its length; other leads render 0.18 s past.
    const size_t count = static_cast<size_t>((length + release + (pluck ? 0.3 : 0.0)) * kRate);
    const double frequency = MidiToHz(n.pitch);
    Oscillator a(timbre, rng_.Real());
    Oscillator b(Timbre::Saw, rng_.Real());
    Svf filter;
    for (size_t i = 0; i < count; ++i) {
      const double t = static_cast<double>(i) / kRate;
      // A pluck rings on past its note and is faded out, not cut, 60 ms before it stops.
      const double tailFade = std::clamp((length + release + 0.3 - t) / 0.06, 0.0, 1.0);
      // A pluck's level is a 0.22 s exponential decay after a 2 ms rise, whatever the note length;
      // tailFade matters only in this branch.
      const double env = pluck ? std::exp(-t / 0.22) * std::min(1.0, t / 0.002) * tailFade
                               : Adsr(t, length, 0.01, 0.3, 0.75, release);
      // Vibrato of about a tenth of a semitone that sets in after a quarter second.
      const double vibrato =
          pluck ? 0.0 : 0.007 * std::min(1.0, std::max(0.0, t - 0.25) / 0.3) * std::sin(kTwoPi * 5.3 * t);
      const double f = frequency * (1.0 + vibrato);
      if (i % 16 == 0)
        filter.Set(frequency * 2.0 + 5200.0 * std::exp(-t / (pluck ? 0.12 : 0.6)) + 3000.0, 0.25, kRate);
      // Bell drops the saw layer. Other timbres add a saw 0.3% sharp, about 5 cents, to thicken
      // the tone.
      filter.Run(0.7 * a.Next(f) + (timbre == Timbre::Bell ? 0.0 : 0.3 * b.Next(f * 1.003)));
      Emit(first + i, level * n.velocity * env * filter.Low(), position, sends);
    }
  }
}

// A ping-pong delay of three sixteenths, darkened on every repeat.
void Renderer::ApplyDelay(Bus& out) {
  // The delay is three rows long, e.g. 0.36 s when a row lasts 0.12 s. Both lines have that length
  // and are read, written and advanced together.
  const size_t time = static_cast<size_t>(3 * score_.RowSeconds() * kRate);
  std::vector<float> l(time, 0.0F), r(time, 0.0F);
  OnePole toneL, toneR;
  toneL.Set(3500, kRate);
  toneR.Set(3500, kRate);
  size_t at = 0;
  for (size_t i = 0; i < frames_; ++i) {
    const double dl = l[at], dr = r[at];
    out.left[i] += static_cast<float>(dl);
    out.right[i] += static_cast<float>(dr);
    // The send enters only the left line. The left output feeds the right line and the right
    // output returns to the left, so repeats alternate sides. Each pass keeps 0.45 of the signal
    // and goes through a 3.5 kHz low pass.
    const double mono = 0.5 * (delaySend_.left[i] + delaySend_.right[i]);
    l[at] = static_cast<float>(toneL.Low(mono + 0.45 * dr));
    r[at] = static_cast<float>(toneR.Low(0.45 * dl));
    at = (at + 1) % time;
  }
}

// A Schroeder-Moorer reverb: eight damped combs and four allpasses a side.
void Renderer::ApplyReverb(Bus& out) {
  // Delay lengths in samples. The right side adds 23 to each, so the two sides decorrelate.
  static constexpr std::array<int, 8> kCombs = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  static constexpr std::array<int, 4> kAllpasses = {556, 441, 341, 225};
  for (int side = 0; side < 2; ++side) {
    const int spread = side == 0 ? 0 : 23;
    const std::vector<float>& in = side == 0 ? reverbSend_.left : reverbSend_.right;
    std::vector<float>& dest = side == 0 ? out.left : out.right;
    std::vector<double> wet(frames_, 0.0);
    for (int c : kCombs) {
      std::vector<double> line(static_cast<size_t>(c + spread), 0.0);
      double damp = 0.0;
      size_t at = 0;
      for (size_t i = 0; i < frames_; ++i) {
        const double y = line[at];
        // A low pass in the feedback loop darkens the tail, and feedback of 0.85 sets its decay.
        // Input at 0.015 keeps the sum of eight combs in range.
        damp = y * 0.75 + damp * 0.25;
        line[at] = in[i] * 0.015 + damp * 0.85;
        wet[i] += y;
        at = (at + 1) % line.size();
      }
    }
    for (int a : kAllpasses) {
      std::vector<double> line(static_cast<size_t>(a + spread), 0.0);
      size_t at = 0;
      for (size_t i = 0; i < frames_; ++i) {
        // Allpasses with gain 0.5 run in series, diffusing the comb sum; each stage rewrites wet
        // in place for the next.
        const double b = line[at];
        line[at] = wet[i] + b * 0.5;
        wet[i] = b - wet[i];
        at = (at + 1) % line.size();
      }
    }
    for (size_t i = 0; i < frames_; ++i)
      dest[i] += static_cast<float>(wet[i]);
  }
}

std::vector<float> Renderer::Run() {
  const Palette& p = score_.palette;
  for (const Part& part : score_.parts) {
    switch (part.role) {
      case Role::Bass:
        RenderBass(part);
        break;
      case Role::Pad:
        RenderPad(part);
        break;
      case Role::Lead:
        // The braces give delay, reverb and ducked, in that order.
        RenderLead(part, p.lead, 0.24, -0.05, {0.28, 0.22, false}, false);
        break;
      case Role::Arp:
        RenderLead(part, p.arp, 0.11, 0.4, {0.35, 0.2, true}, true);
        break;
      case Role::Counter:
        RenderLead(part, Timbre::Bell, 0.13, -0.4, {0.2, 0.35, false}, false);
        break;
      // Any role other than the five above goes to RenderDrums.
      default:
        RenderDrums(part);
        break;
    }
  }
  // Ducking: the bass and chords give way to every kick for a moment.
  std::vector<float> duck(frames_, 1.0F);
  for (double t : kickTimes_) {
    const size_t first = static_cast<size_t>(t * kRate);
    // Each kick affects 250 ms; where windows overlap, the deeper dip wins.
    for (size_t i = 0; i < static_cast<size_t>(0.25 * kRate) && first + i < frames_; ++i) {
      // The gain falls over 7 ms rather than at once, so the duck does not click.
      const double onset = std::min(1.0, static_cast<double>(i) / (0.007 * kRate));
      // The gain dips by up to 35% and recovers with a 90 ms time constant: about 0.68 at 7 ms and
      // about 0.87 at 90 ms.
      const double g = 1.0 - 0.35 * onset * std::exp(-static_cast<double>(i) / (0.09 * kRate));
      duck[first + i] = std::min(duck[first + i], static_cast<float>(g));
    }
  }
  // A low shelf takes the weight under 150 Hz down by about 4 dB and a high
  // one lifts what lies over 2.5 kHz by about 3 dB: the remake is lighter at
  // the bottom and brighter on top than the module it remakes. A piece
  // voiced with soft leads, pads or bass gets more of the lift.
  const auto soft = [](Timbre t) { return t == Timbre::Triangle || t == Timbre::Soft || t == Timbre::Bell; };
  // Ranges from 0.4 with nothing soft up to 1.05 when lead, pad and bass are all soft.
  const double lift =
      0.4 + (soft(p.lead) ? 0.2 : 0.0) + (soft(p.pad) ? 0.2 : 0.0) + (soft(p.bass) ? 0.25 : 0.0);
  Bus mix(frames_);
  OnePole lowL, lowR, highL, highR;
  lowL.Set(150, kRate);
  lowR.Set(150, kRate);
  highL.Set(2500, kRate);
  highR.Set(2500, kRate);
  for (size_t i = 0; i < frames_; ++i) {
    const double l = dry_.left[i] + ducked_.left[i] * duck[i];
    const double r = dry_.right[i] + ducked_.right[i] * duck[i];
    // Subtracting 0.4 of the 150 Hz low pass leaves 0.6 of the bass, about -4.4 dB. Adding lift
    // times the 2.5 kHz high pass raises the top.
    mix.left[i] = static_cast<float>(l - 0.4 * lowL.Low(l) + lift * highL.High(l));
    mix.right[i] = static_cast<float>(r - 0.4 * lowR.Low(r) + lift * highR.High(r));
  }
  // Delay and reverb are fed from the sends and added after the shelving, so their wet signal is
  // not shelved.
  ApplyDelay(mix);
  ApplyReverb(mix);
  // Fade the last half second so the file ends in silence.
  const size_t fade = static_cast<size_t>(0.5 * kRate);
  std::vector<float> out(frames_ * 2);
  OnePole dcL, dcR;
  dcL.Set(20, kRate);
  dcR.Set(20, kRate);
  for (size_t i = 0; i < frames_; ++i) {
    // A linear ramp over the last fade frames; the final frame gets 1 / fade.
    const double g = i + fade > frames_ ? static_cast<double>(frames_ - i) / fade : 1.0;
    // A 20 Hz high pass on each side removes any DC offset before the fade is applied.
    out[2 * i] = static_cast<float>(dcL.High(mix.left[i]) * g);
    out[2 * i + 1] = static_cast<float>(dcR.High(mix.right[i]) * g);
  }
  return out;
}

}  // namespace

// The output holds frames × 2 interleaved floats, left then right.
std::vector<float> RenderRemake(const Score& score, int frames, uint64_t seed) {
  return Renderer(score, frames, seed).Run();
}

}  // namespace moxvale::collection
