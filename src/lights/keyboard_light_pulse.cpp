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

void LightTick(playback::PlayerEngine& engine, platform::EventLoop& loop,
               platform::WindowHandle analyzerWindow, platform::KeyboardLights* lights) {
  const playback::SpectrumFrame frame = engine.ReadSpectrum().frame;
  // Sent, not posted: the analyzer draws from the frame before this returns,
  // while the frame is still valid. A destroyed player window takes nothing.
  loop.Send(analyzerWindow, platform::Message::Carrying(shell::message::kSpectrum, frame));
  if (lights != nullptr) {
    lights->Set(LightsForFrame(frame));
  }
}

}  // namespace moxvale::lights
