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

void LightTick(shell::Shell& shell) {
  shell.lightTimer.Ticked();
  if (!shell.engine) {
    return;
  }
  const playback::SpectrumFrame frame = shell.engine->ReadSpectrum().frame;
  // To the views (the player window's analyzer), which draw from the frame
  // while it is valid and say whether they still move.
  const bool analyzerMoving = shell.playback.Spectrum(frame);
  const platform::LightSet lights = LightsForFrame(frame);
  if (shell.keyboardDevice) {
    shell.keyboardDevice->Set(lights);
  }
  // Silence from here on until the engine plays again, which a playback
  // change announces (and wakes the tick): once the analyzer has faded out
  // and the lights are dark, further ticks would show the same.
  if (!analyzerMoving && lights == platform::LightSet{} && !shell.engine->IsPlaying()) {
    shell.lightTimer.Rest();
  }
}

}  // namespace moxvale::lights
