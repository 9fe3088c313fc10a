#include "lights/keyboard_light_pulse.h"

namespace moxvale::lights {

platform::LightSet LightsForFrame(playback::SpectrumFrame frame) {
  // A comparison with NaN is false, so such an element stays dark.
  return {
      .numLock = frame[kNumLockElement] >= kNumLockThreshold,
      .capsLock = frame[kCapsLockElement] >= kCapsLockThreshold,
      .scrollLock = frame[kScrollLockElement] >= kScrollLockThreshold,
  };
}

void LightTick(playback::PlayerEngine* engine, shell::PlaybackModel& playback,
               platform::KeyboardLights* lights, shell::LightTimer& timer) {
  timer.Ticked();
  if (engine == nullptr) {
    return;
  }
  const playback::SpectrumFrame frame = engine->ReadSpectrum().frame;
  // To the views (the player window's analyzer), which draw from the frame
  // while it is valid and say whether they still move.
  const bool analyzerMoving = playback.Spectrum(frame);
  const platform::LightSet lit = LightsForFrame(frame);
  if (lights != nullptr) {
    lights->Set(lit);
  }
  // Silence from here on until the engine plays again, which a playback
  // change announces (and wakes the tick): once the analyzer has faded out
  // and the lights are dark, further ticks would show the same.
  if (!analyzerMoving && lit == platform::LightSet{} && !engine->IsPlaying()) {
    timer.Rest();
  }
}

}  // namespace moxvale::lights
