#pragma once

// The keyboard light pulse: every 75 ms the spectrum goes to the player
// window's analyzer, and Num Lock, Caps Lock and Scroll Lock light with the
// low, middle and high parts of it.

#include <memory>

#include "app/shell.h"
#include "platform/desktop.h"
#include "player_engine.h"

namespace moxvale::lights {

// The spectrum elements that drive the lights and the levels, single
// precision, at which each lights up (about 258 Hz, 1,981 Hz and 4,953 Hz
// at 44,100 Hz).
inline constexpr int kNumLockElement = 6;
inline constexpr int kCapsLockElement = 46;
inline constexpr int kScrollLockElement = 115;
inline constexpr float kNumLockThreshold = 0.07f;
inline constexpr float kCapsLockThreshold = 0.05f;
inline constexpr float kScrollLockThreshold = 0.03f;

// The lights for one frame: each lit when its element is at least its
// threshold; an element that is not a number leaves its light dark.
platform::LightSet LightsForFrame(playback::SpectrumFrame frame);

// The keyboard lights, or null when they cannot be driven.
std::unique_ptr<platform::KeyboardLights> OpenKeyboardDevice(platform::Desktop& desktop);

// One tick: the spectrum to the player window (when it exists), then the
// lights, when they are on.
void LightTick(app::Shell& shell);

// All lights off, and the lights given back to the lock states.
void CloseKeyboardDevice(std::unique_ptr<platform::KeyboardLights> device);

}  // namespace moxvale::lights
