#pragma once

// The keyboard light pulse: every 75 ms the spectrum goes to the player
// window's analyzer (through the playback model), and Num Lock, Caps Lock
// and Scroll Lock light with the low, middle and high parts of it.

#include "platform/keyboard_lights.h"
#include "playback/player_engine.h"
#include "shell/light_timer.h"
#include "shell/playback_model.h"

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

// One tick: the spectrum to the views through the playback model (the
// player window's analyzer, while it exists), then to `lights`, when they
// are on (not null). When nothing plays, no view moves any more (the
// analyzer has faded out) and the lights are dark, the tick rests
// (`timer`) until something wakes it.
void LightTick(playback::PlayerEngine* engine, shell::PlaybackModel& playback,
               platform::KeyboardLights* lights, shell::LightTimer& timer);

}  // namespace moxvale::lights
