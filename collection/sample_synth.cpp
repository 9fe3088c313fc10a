#include "sample_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "dsp.h"
#include "rng.h"

namespace moxvale::collection {
namespace {

int16_t ToPcm(double v) {
  return static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
}

// Amplitude of harmonic n (1-based) of a timbre.
double Harmonic(Timbre timbre, int n) {
  switch (timbre) {
    case Timbre::Saw:
      return 1.0 / n;
    case Timbre::Square:
      return n % 2 == 1 ? 1.0 / n : 0.0;
    case Timbre::Pulse:
      return std::abs(std::sin(std::numbers::pi * n * 0.25)) / n;
    case Timbre::Triangle:
      return n % 2 == 1 ? 1.0 / (n * n) : 0.0;
    case Timbre::Organ:
      return n == 1 || n == 2 || n == 4 || n == 8 ? 1.0 / std::sqrt(n) : (n == 3 ? 0.5 : 0.0);
    case Timbre::Soft:
      return 1.0 / (n * n * n * 0.5 + 0.5);
    case Timbre::Bell:
      return n == 1 ? 1.0 : (n == 3 ? 0.35 : (n == 5 ? 0.15 : 0.0));
  }
  return 0.0;
}

// The smallest number of cycles whose length in samples is nearly whole, so
// that a loop of that many samples joins without a seam.
int CyclesForLoop(double period, int minimumCycles, bool evenLength) {
  int best = minimumCycles;
  double bestError = 1.0;
  for (int k = minimumCycles; k < minimumCycles + 64; ++k) {
    if (evenLength && std::lround(k * period) % 2 != 0)
      continue;
    const double error = std::abs(k * period - std::round(k * period));
    if (error < bestError - 1e-9) {
      best = k;
      bestError = error;
    }
    if (error < 0.01)
      break;
  }
  return best;
}

// How a tuned sample is made: its timbre and band, how its brightness moves
// in the attack, the envelope baked in where the format has none, and how
// long its loop runs (many cycles, with a second voice a cycle apart). Over
// the loop the filter keeps moving: its cutoff rises and falls, a resonance
// lifts the harmonics near it and a pulse's width swings, so a held note
// changes colour as real synthesizer voices do.
struct Voice {
  Timbre timbre;
  double pulseWidth;   // for Pulse
  double brightness;   // 0..1: the cutoff in harmonics of the fundamental
  double sweep;        // how many times brighter the attack starts
  double sweepTime;    // seconds for the brightness to settle
  double breath;       // noise at the attack, relative to the tone
  double loopSeconds;  // at least
  int voices;          // 1..3, each one cycle a loop apart
  double attack, decay, sustain;
  double resonance = 0.707;  // the filter's Q: 0.707 flat, higher a peak at the cutoff
  double motion = 0.0;       // octaves the cutoff rises (or, negative, falls) over the loop
  int motionCycles = 1;      // rises and falls a loop
  double widthSwing = 0.0;   // how far a pulse's width moves over the loop
};

Voice VoiceOf(Role role, const Palette& palette, bool baked, Rng& r) {
  Voice v{palette.lead, 0.25, 0.7, 1.0, 0.1, 0.0, 0.25, 2, 0.005, 0.0, 1.0};
  v.pulseWidth = 0.12 + 0.28 * r.Real();
  switch (role) {
    case Role::Bass:
      v.timbre = palette.bass;
      v.brightness = 0.1 + 0.35 * palette.bassBrightness;
      v.sweep = 2.0 + 2.5 * r.Real();
      v.sweepTime = 0.06 + 0.2 * r.Real();
      v.breath = 0.05 * r.Real();
      v.loopSeconds = 0.6 + 0.3 * r.Real();
      v.voices = 1 + r.Below(2);
      v.decay = 0.25, v.sustain = 0.6;
      v.resonance = 2.5 + 2.0 * palette.bassResonance + r.Real();
      v.motion = 0.8 + 0.8 * r.Real();
      break;
    case Role::Pad:
      v.timbre = palette.pad;
      v.brightness = 0.12 + 0.2 * r.Real();
      v.sweep = 0.35 + 0.3 * r.Real();  // pads open up rather than close
      v.sweepTime = 0.2 + 0.3 * r.Real();
      v.loopSeconds = 1.6 + 1.0 * r.Real();
      v.voices = 2 + r.Below(2);
      v.attack = baked ? 0.12 : 0.01;
      v.resonance = 2.2 + 1.5 * r.Real();
      v.motion = 1.0 + 0.8 * r.Real();
      v.breath = 0.04 + 0.04 * r.Real();
      break;
    case Role::Arp:
      v.timbre = palette.arp;
      v.brightness = 0.2 + 0.3 * r.Real();
      v.sweep = 2.5 + 2.0 * r.Real();
      v.sweepTime = 0.05 + 0.1 * r.Real();
      v.loopSeconds = 0.5;
      v.voices = 1;
      v.decay = 0.18, v.sustain = 0.15;
      v.resonance = 2.5 + 1.5 * r.Real();
      v.motion = -(0.6 + 0.6 * r.Real());
      v.motionCycles = 2;
      break;
    default:
      v.brightness = 0.2 + 0.3 * r.Real();
      v.sweep = 2.0 + 2.0 * r.Real();
      v.sweepTime = 0.1 + 0.2 * r.Real();
      v.breath = 0.08 + 0.12 * r.Real();
      v.loopSeconds = 0.9 + 0.5 * r.Real();
      v.voices = 2;
      v.decay = 0.3, v.sustain = 0.8;
      v.resonance = 2.2 + 1.8 * r.Real();
      v.motion = r.Chance(0.5) ? 0.9 + 0.6 * r.Real() : -(0.5 + 0.4 * r.Real());
      break;
  }
  // A pulse's width swings but never narrows to nothing.
  v.widthSwing = v.timbre == Timbre::Pulse ? std::min(0.15 + 0.15 * r.Real(), v.pulseWidth - 0.06) : 0.0;
  return v;
}

// A two-pole low-pass's gain at `x` times its cutoff, with quality `q`.
double LowPass(double x, double q) {
  const double x2 = x * x;
  return 1.0 / std::sqrt((1.0 - x2) * (1.0 - x2) + x2 / (q * q));
}

// Amplitude of harmonic n (1-based) of a voice's timbre.
double HarmonicOf(const Voice& v, int n, double width) {
  if (v.timbre == Timbre::Pulse)
    return std::abs(std::sin(std::numbers::pi * n * width)) / n;
  return Harmonic(v.timbre, n);
}

Sample Tuned(Role role, const Palette& palette, int rate, int baseMidi, bool baked, bool wordAligned,
             int semitonesAbove, Rng& rng) {
  const Voice voice = VoiceOf(role, palette, baked, rng);
  const double frequency = MidiToHz(baseMidi);
  const double period = rate / frequency;
  const int minimumCycles = std::max(1, static_cast<int>(voice.loopSeconds * frequency));
  const int cycles = CyclesForLoop(period, minimumCycles, wordAligned);
  const int loopLength = static_cast<int>(std::lround(cycles * period));
  const double attackSeconds =
      std::max(voice.sweepTime * 1.5, baked ? voice.attack + voice.decay : voice.attack * 2.0);
  int attackLength = static_cast<int>(attackSeconds * rate);
  if (wordAligned)
    attackLength &= ~1;
  const int length = attackLength + loopLength;
  // Harmonics stay under the sample's own Nyquist and, on the highest note
  // it plays, under the output's (44.1 kHz), so that nothing folds back.
  const double limit = std::min(rate * 0.45, 19000.0 / std::pow(2.0, semitonesAbove / 12.0));
  const double cutoff = frequency * (2.0 + 14.0 * voice.brightness);
  // The attack's brightness, from `sweep` times the cutoff to the cutoff,
  // reached exactly where the loop starts so that the loop stays steady.
  std::vector<double> sweepAt(static_cast<size_t>(attackLength));
  for (int i = 0; i < attackLength; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double settle = std::exp(-t / voice.sweepTime) - std::exp(-attackSeconds / voice.sweepTime);
    sweepAt[static_cast<size_t>(i)] = 1.0 + (voice.sweep - 1.0) * std::max(0.0, settle);
  }
  // The filter's cutoff and the pulse's width at every step of the control
  // grid: the attack's sweep, then a slow rise and fall that returns to its
  // start at the loop's end, so the loop joins without a seam.
  constexpr int kControl = 32;
  const int points = length / kControl + 2;
  std::vector<double> cutoffAt(static_cast<size_t>(points)), widthAt(static_cast<size_t>(points));
  for (int p = 0; p < points; ++p) {
    const int i = std::min(p * kControl, length);
    if (i < attackLength) {
      cutoffAt[static_cast<size_t>(p)] = cutoff * sweepAt[static_cast<size_t>(i)];
      widthAt[static_cast<size_t>(p)] = voice.pulseWidth;
      continue;
    }
    const double through = static_cast<double>(i - attackLength) / loopLength;
    const double swing = 0.5 - 0.5 * std::cos(kTwoPi * voice.motionCycles * through);
    cutoffAt[static_cast<size_t>(p)] = cutoff * std::pow(2.0, voice.motion * swing);
    widthAt[static_cast<size_t>(p)] = voice.pulseWidth + voice.widthSwing * std::sin(kTwoPi * through);
  }
  std::vector<double> wave(static_cast<size_t>(length), 0.0);
  std::vector<double> gainAt(static_cast<size_t>(points));
  for (int v = 0; v < voice.voices; ++v) {
    // Whole cycles per loop: each further voice one more, a slow chorus.
    const double f = (cycles + v) * static_cast<double>(rate) / loopLength;
    const double gain = v == 0 ? 1.0 : 0.7;
    for (int n = 1; n * f < limit; ++n) {
      double loudest = 0.0;
      for (int p = 0; p < points; ++p) {
        const double amplitude = HarmonicOf(voice, n, widthAt[static_cast<size_t>(p)]) * gain *
                                 LowPass(n * f / cutoffAt[static_cast<size_t>(p)], voice.resonance);
        gainAt[static_cast<size_t>(p)] = amplitude;
        loudest = std::max(loudest, amplitude);
      }
      if (loudest < 1e-4)
        continue;
      const double phase = rng.Real() * kTwoPi;
      const double step = kTwoPi * n * f / rate;
      for (int i = 0; i < length; ++i) {
        const int p = i / kControl;
        const double frac = static_cast<double>(i - p * kControl) / kControl;
        const double amplitude = gainAt[static_cast<size_t>(p)] +
                                 frac * (gainAt[static_cast<size_t>(p) + 1] - gainAt[static_cast<size_t>(p)]);
        wave[static_cast<size_t>(i)] += amplitude * std::sin(phase + step * i);
      }
    }
  }
  double peak = 1e-9;
  for (double w : wave)
    peak = std::max(peak, std::abs(w));
  // A breath of band-passed noise at the start of the note.
  if (voice.breath > 0) {
    Svf band;
    band.Set(std::min(frequency * 6.0, rate * 0.4), 0.3, rate);
    for (int i = 0; i < attackLength; ++i) {
      band.Run(rng.Signed());
      const double t = static_cast<double>(i) / rate;
      wave[static_cast<size_t>(i)] += peak * voice.breath * 3.0 * band.Band() * std::exp(-t / 0.03);
    }
  }
  Sample s;
  s.rate = rate;
  s.data.resize(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / rate;
    double env = 1.0;
    if (baked) {
      env = t < voice.attack ? t / voice.attack
                             : (t < voice.attack + voice.decay
                                    ? 1.0 - (1.0 - voice.sustain) * (t - voice.attack) / voice.decay
                                    : voice.sustain);
    } else if (t < voice.attack) {
      env = t / voice.attack;
    }
    s.data[static_cast<size_t>(i)] = ToPcm(0.97 * env * wave[static_cast<size_t>(i)] / peak);
  }
  s.loopStart = attackLength;
  s.loopEnd = length;
  if (role == Role::Arp && baked) {
    // A pluck: it dies away instead of looping.
    s.loopStart = s.loopEnd = 0;
    const int tail = static_cast<int>(0.35 * rate);
    for (int i = 0; i < tail; ++i) {
      const double fade = voice.sustain * (1.0 - static_cast<double>(i) / tail);
      const size_t from = static_cast<size_t>(attackLength + i % loopLength);
      s.data.push_back(ToPcm(0.97 * fade * wave[from] / peak));
    }
  }
  return s;
}

// A piece's drum kit: every sound drawn from the piece's seed within the
// bounds of its kind, so no two pieces hit the same drums.
struct Kit {
  double kickLow, kickSweep, kickBend, kickDecay, kickClick, kickDrive;
  double snareTone, snareBand, snareDecay, snareBody;
  int clapBursts;
  double clapSpacing, clapBand;
  double hatCutoff, hatDecay, hatMetal;  // 0 = noise, 1 = ringing square partials
  double crashDecay;
  double tomPitch, tomDecay;
  int rimKind;  // 0 rim click, 1 cowbell, 2 clave
  double shakerDecay;
};

Kit KitOf(const Palette& palette, uint64_t seed) {
  Rng r(seed);
  const bool tight = palette.tightDrums;
  Kit k{};
  k.kickLow = 42.0 + 16.0 * r.Real();
  k.kickSweep = 80.0 + 140.0 * r.Real();
  k.kickBend = (tight ? 0.02 : 0.035) + 0.03 * r.Real();
  k.kickDecay = (tight ? 0.13 : 0.2) + 0.12 * r.Real();
  k.kickClick = 0.1 + 0.5 * r.Real();
  k.kickDrive = 1.0 + 1.5 * r.Real();
  k.snareTone = 150.0 + 90.0 * r.Real();
  k.snareBand = (tight ? 1500.0 : 1000.0) + 2500.0 * r.Real();
  k.snareDecay = (tight ? 0.06 : 0.1) + 0.08 * r.Real();
  k.snareBody = 0.3 + 0.5 * r.Real();
  k.clapBursts = 2 + r.Below(3);
  k.clapSpacing = 0.008 + 0.006 * r.Real();
  k.clapBand = 900.0 + 1200.0 * r.Real();
  k.hatCutoff = 5000.0 + 4000.0 * r.Real();
  k.hatDecay = (tight ? 0.015 : 0.028) + 0.025 * r.Real();
  k.hatMetal = r.Real();
  k.crashDecay = 0.4 + 0.5 * r.Real();
  k.tomPitch = 90.0 + 160.0 * r.Real();
  k.tomDecay = 0.12 + 0.25 * r.Real();
  k.rimKind = r.Below(3);
  k.shakerDecay = 0.04 + 0.05 * r.Real();
  return k;
}

double DrumSeconds(Role role, const Kit& k) {
  switch (role) {
    case Role::Kick:
      return 0.2 + 4.0 * k.kickDecay;
    case Role::Crash:
      return 0.4 + 3.5 * k.crashDecay;
    case Role::OpenHat:
      return 0.6;
    case Role::Tom:
      return 0.15 + 4.0 * k.tomDecay;
    case Role::Rim:
      return 0.4;
    case Role::Shaker:
      return 0.3;
    default:
      return 0.3 + 2.0 * k.snareDecay;
  }
}

Sample Drum(Role role, const Kit& k, int rate, Rng& rng) {
  const int length = static_cast<int>(DrumSeconds(role, k) * rate);
  const double nyquist = rate * 0.45;
  std::vector<double> out(static_cast<size_t>(length));
  Svf band;
  OnePole high, high2;
  double phase = 0.0, phase2 = 0.0;
  // Six square partials at inharmonic ratios: the ring of a cymbal's metal.
  static constexpr std::array<double, 6> kMetal = {1.0, 1.342, 1.563, 1.79, 2.11, 2.43};
  std::array<double, 6> metalPhase{};
  switch (role) {
    case Role::Snare:
      band.Set(std::min(k.snareBand, nyquist), 0.3, rate);
      break;
    case Role::Clap:
      band.Set(std::min(k.clapBand, nyquist), 0.5, rate);
      break;
    case Role::Shaker:
      band.Set(std::min(7000.0, nyquist), 0.4, rate);
      break;
    default:
      band.Set(std::min(9000.0, nyquist), 0.2, rate);
      break;
  }
  high.Set(std::min(role == Role::Crash ? k.hatCutoff * 0.6 : k.hatCutoff, nyquist), rate);
  high2.Set(std::min(k.hatCutoff, nyquist), rate);
  for (int i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double noise = rng.Signed();
    double v = 0.0;
    switch (role) {
      case Role::Kick: {
        const double f = k.kickLow + k.kickSweep * std::exp(-t / k.kickBend);
        phase += kTwoPi * f / rate;
        v = std::sin(phase) * std::exp(-t / k.kickDecay) + k.kickClick * noise * std::exp(-t / 0.002);
        v = std::tanh(k.kickDrive * v);
        break;
      }
      case Role::Snare: {
        phase += kTwoPi * k.snareTone * (1.0 + 0.5 * std::exp(-t / 0.01)) / rate;
        band.Run(noise);
        v = k.snareBody * std::sin(phase) * std::exp(-t / 0.05) +
            1.4 * band.Band() * std::exp(-t / k.snareDecay);
        break;
      }
      case Role::Clap: {
        band.Run(noise);
        const double bursts = k.clapBursts * k.clapSpacing;
        const double env =
            t < bursts ? std::exp(-std::fmod(t, k.clapSpacing) / 0.003) : std::exp(-(t - bursts) / 0.09);
        v = 2.0 * band.Band() * env;
        break;
      }
      case Role::ClosedHat:
      case Role::OpenHat:
      case Role::Crash: {
        double metal = 0.0;
        for (size_t m = 0; m < metalPhase.size(); ++m) {
          metalPhase[m] += std::min(k.hatCutoff * 0.5 * kMetal[m], nyquist) / rate;
          metal += metalPhase[m] - std::floor(metalPhase[m]) < 0.5 ? 1.0 : -1.0;
        }
        // The noise's hiss dies well before the metal's ring, so a cymbal's
        // colour changes as it sounds.
        const double decay =
            role == Role::ClosedHat ? k.hatDecay : (role == Role::OpenHat ? 0.13 : k.crashDecay);
        const double source = 2.5 * (1.0 - 0.6 * k.hatMetal) * noise * std::exp(-t / (0.3 * decay)) +
                              (0.3 + 0.7 * k.hatMetal) * metal / 3.0 * std::exp(-t / decay);
        v = high2.High(high.High(source));
        break;
      }
      case Role::Tom: {
        const double f = k.tomPitch * (1.0 + 0.5 * std::exp(-t / 0.09));
        phase += kTwoPi * f / rate;
        phase2 += kTwoPi * f * 1.5 / rate;
        v = (std::sin(phase) + 0.2 * std::sin(phase2)) * std::exp(-t / k.tomDecay) +
            0.2 * noise * std::exp(-t / 0.004);
        break;
      }
      case Role::Rim: {
        // A rim click, a cowbell (two squares a fifth or so apart), or a clave.
        if (k.rimKind == 0) {
          band.Run(noise);
          phase += kTwoPi * 1700.0 / rate;
          v = (std::sin(phase) + 2.0 * band.Band()) * std::exp(-t / 0.012);
        } else if (k.rimKind == 1) {
          phase += 545.0 / rate;
          phase2 += 815.0 / rate;
          const double square = (phase - std::floor(phase) < 0.5 ? 1.0 : -1.0) +
                                (phase2 - std::floor(phase2) < 0.5 ? 1.0 : -1.0);
          v = high.High(square) * (0.6 * std::exp(-t / 0.02) + 0.4 * std::exp(-t / 0.12));
        } else {
          phase += kTwoPi * 2500.0 / rate;
          v = std::sin(phase) * std::exp(-t / 0.03);
        }
        break;
      }
      case Role::Shaker: {
        band.Run(noise);
        v = band.Band() * std::min(1.0, t / 0.015) * std::exp(-t / k.shakerDecay);
        break;
      }
      default:
        break;
    }
    // A short fade at the very end so that no one-shot stops with a click.
    const double tailFade = std::min(1.0, (length - i) / (0.01 * rate));
    out[static_cast<size_t>(i)] = v * tailFade;
  }
  double peak = 1e-9;
  for (double v : out)
    peak = std::max(peak, std::abs(v));
  Sample s;
  s.rate = rate;
  for (double v : out)
    s.data.push_back(ToPcm(0.97 * v / peak));
  return s;
}

}  // namespace

Sample SynthesizeSample(Role role, const Palette& palette, int rate, int baseMidi, bool bakedEnvelope,
                        bool wordAligned, uint64_t seed, int semitonesAbove) {
  Rng rng(SubSeed(seed, 200 + static_cast<uint64_t>(role)));
  switch (role) {
    case Role::Kick:
    case Role::Snare:
    case Role::Clap:
    case Role::ClosedHat:
    case Role::OpenHat:
    case Role::Crash:
    case Role::Tom:
    case Role::Rim:
    case Role::Shaker:
      return Drum(role, KitOf(palette, SubSeed(seed, 199)), rate, rng);
    default:
      return Tuned(role, palette, rate, baseMidi, bakedEnvelope, wordAligned, semitonesAbove, rng);
  }
}

}  // namespace moxvale::collection
