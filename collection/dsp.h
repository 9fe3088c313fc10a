// Small building blocks of synthesis shared by the module samples and the
// remakes: a state-variable filter, a one-pole filter and band-limited
// oscillator steps.
#pragma once

#include <cmath>
#include <numbers>

namespace moxvale::collection {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Chamberlin/Simper state-variable filter (trapezoidal), stable at any cutoff
// below Nyquist.
class Svf {
 public:
  void Set(double cutoff, double resonance, double rate) {
    const double g = std::tan(std::numbers::pi * std::min(cutoff, rate * 0.45) / rate);
    const double k = 2.0 - 2.0 * std::min(resonance, 0.98);
    a1_ = 1.0 / (1.0 + g * (g + k));
    a2_ = g * a1_;
    a3_ = g * a2_;
    k_ = k;
  }
  // Runs one sample; the outputs are read from Low(), Band(), High().
  void Run(double x) {
    const double v3 = x - ic2_;
    const double v1 = a1_ * ic1_ + a2_ * v3;
    const double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
    ic1_ = 2.0 * v1 - ic1_;
    ic2_ = 2.0 * v2 - ic2_;
    low_ = v2;
    band_ = v1;
    high_ = x - k_ * v1 - v2;
  }
  double Low() const { return low_; }
  double Band() const { return band_; }
  double High() const { return high_; }

 private:
  double a1_ = 0, a2_ = 0, a3_ = 0, k_ = 2;
  double ic1_ = 0, ic2_ = 0;
  double low_ = 0, band_ = 0, high_ = 0;
};

class OnePole {
 public:
  void Set(double cutoff, double rate) { a_ = std::exp(-kTwoPi * cutoff / rate); }
  double Low(double x) { return y_ = x + a_ * (y_ - x); }
  double High(double x) { return x - Low(x); }

 private:
  double a_ = 0, y_ = 0;
};

// PolyBLEP residual that smooths a unit step at phase 0 of an oscillator.
inline double PolyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

inline double MidiToHz(double midi) {
  return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

}  // namespace moxvale::collection
