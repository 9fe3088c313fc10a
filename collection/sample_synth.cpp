#include "sample_synth.h"

#include <algorithm>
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

Sample Tuned(Role role, const Palette& palette, int rate, int baseMidi, bool baked, bool wordAligned,
             int semitonesAbove, Rng& rng) {
  Timbre timbre = palette.lead;
  double brightness = 0.7;
  int minimumCycles = 1;
  bool chorus = false;
  double attack = 0.005, decay = 0.0, sustain = 1.0;  // seconds, seconds, level
  switch (role) {
    case Role::Bass:
      timbre = palette.bass;
      brightness = 0.25 + 0.5 * palette.bassBrightness;
      decay = 0.25, sustain = 0.6;
      break;
    case Role::Pad:
      timbre = palette.pad;
      brightness = 0.45;
      minimumCycles = 120;
      chorus = true;
      attack = baked ? 0.12 : 0.01;
      break;
    case Role::Arp:
      timbre = palette.arp;
      brightness = 0.6;
      decay = 0.18, sustain = 0.15;
      break;
    default:
      brightness = 0.75;
      decay = 0.3, sustain = 0.8;
      break;
  }
  const double frequency = MidiToHz(baseMidi);
  const double period = rate / frequency;
  const int cycles = CyclesForLoop(period, minimumCycles, wordAligned);
  const int loopLength = static_cast<int>(std::lround(cycles * period));
  int attackLength = baked ? static_cast<int>((attack + decay) * rate) : static_cast<int>(0.01 * rate);
  if (wordAligned)
    attackLength &= ~1;
  const int length = attackLength + loopLength;
  // Harmonics stay under the sample's own Nyquist and, on the highest note
  // it plays, under the output's (44.1 kHz), so that nothing folds back.
  const double limit = std::min(rate * 0.45, 19000.0 / std::pow(2.0, semitonesAbove / 12.0));
  const double cutoff = frequency * (2.0 + 14.0 * brightness);
  std::vector<double> wave(static_cast<size_t>(length), 0.0);
  const int voices = chorus ? 2 : 1;
  for (int v = 0; v < voices; ++v) {
    // Whole cycles per loop: the second voice one more, a slow chorus.
    const double f = (cycles + v) * static_cast<double>(rate) / loopLength;
    for (int n = 1; n * f < limit; ++n) {
      const double amplitude = Harmonic(timbre, n) / std::sqrt(1.0 + std::pow(n * f / cutoff, 4.0));
      if (amplitude < 1e-4)
        continue;
      const double phase = rng.Real() * kTwoPi;
      const double step = kTwoPi * n * f / rate;
      for (int i = 0; i < length; ++i) {
        wave[static_cast<size_t>(i)] += amplitude * std::sin(phase + step * i);
      }
    }
  }
  double peak = 1e-9;
  for (double w : wave)
    peak = std::max(peak, std::abs(w));
  Sample s;
  s.rate = rate;
  s.data.resize(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / rate;
    double env = 1.0;
    if (baked) {
      env = t < attack ? t / attack
                       : (t < attack + decay ? 1.0 - (1.0 - sustain) * (t - attack) / decay : sustain);
    } else if (i < attackLength) {
      env = static_cast<double>(i) / attackLength;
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
      const double fade = sustain * (1.0 - static_cast<double>(i) / tail);
      const size_t from = static_cast<size_t>(attackLength + i % loopLength);
      s.data.push_back(ToPcm(0.97 * fade * wave[from] / peak));
    }
  }
  return s;
}

Sample Drum(Role role, const Palette& palette, int rate, Rng& rng) {
  const double seconds =
      role == Role::Crash ? 1.6 : (role == Role::OpenHat ? 0.4 : (role == Role::Kick ? 0.45 : 0.28));
  const int length = static_cast<int>(seconds * rate);
  std::vector<double> out(static_cast<size_t>(length));
  Svf band;
  OnePole high;
  double phase = 0.0;
  const bool tight = palette.tightDrums;
  switch (role) {
    case Role::Snare:
      band.Set(tight ? 1800 : 1200, 0.3, rate);
      break;
    case Role::Clap:
      band.Set(1300, 0.5, rate);
      break;
    default:
      band.Set(9000, 0.2, rate);
      break;
  }
  high.Set(role == Role::Crash ? 4000 : 6500, rate);
  for (int i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double noise = rng.Signed();
    double v = 0.0;
    switch (role) {
      case Role::Kick: {
        const double f = 48.0 + 120.0 * std::exp(-t / (tight ? 0.03 : 0.05));
        phase += kTwoPi * f / rate;
        v = std::sin(phase) * std::exp(-t / (tight ? 0.16 : 0.22)) + 0.3 * noise * std::exp(-t / 0.002);
        v = std::tanh(1.6 * v);
        break;
      }
      case Role::Snare: {
        phase += kTwoPi * 185.0 / rate;
        band.Run(noise);
        v = 0.55 * std::sin(phase) * std::exp(-t / 0.05) +
            1.4 * band.Band() * std::exp(-t / (tight ? 0.07 : 0.11));
        break;
      }
      case Role::Clap: {
        band.Run(noise);
        const double burst = std::fmod(t, 0.011);
        const double env = t < 0.033 ? std::exp(-burst / 0.003) : std::exp(-(t - 0.033) / 0.09);
        v = 2.0 * band.Band() * env;
        break;
      }
      case Role::ClosedHat:
        v = high.High(noise) * std::exp(-t / (tight ? 0.018 : 0.03));
        break;
      case Role::OpenHat:
        v = high.High(noise) * std::exp(-t / 0.13);
        break;
      case Role::Crash:
        v = high.High(noise) * std::exp(-t / 0.5);
        break;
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
  Rng rng(seed);
  switch (role) {
    case Role::Kick:
    case Role::Snare:
    case Role::Clap:
    case Role::ClosedHat:
    case Role::OpenHat:
    case Role::Crash:
      return Drum(role, palette, rate, rng);
    default:
      return Tuned(role, palette, rate, baseMidi, bakedEnvelope, wordAligned, semitonesAbove, rng);
  }
}

}  // namespace moxvale::collection
