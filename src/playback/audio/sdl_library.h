#pragma once

// SDL2 and ALSA, loaded the first time the program falls back to them.
// Most desktops have a sound server, and mapping SDL with the fifty-odd
// libraries it pulls in (Wayland, DRM, ALSA, ...) at every start would cost
// every start some milliseconds for an output it does not use. The headers
// only give the types; the functions come from the loaded libraries.

#include <SDL2/SDL.h>

namespace moxvale::playback::audio {

struct SdlLibrary {
  decltype(&::SDL_AudioInit) AudioInit;
  decltype(&::SDL_AudioQuit) AudioQuit;
  decltype(&::SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&::SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&::SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&::SDL_SetHint) SetHint;
};

// SDL, loaded at the first call (the later ones answer the same), with SDL
// told to use ALSA unless SDL_AUDIODRIVER names another driver, and ALSA's
// own messages on stderr silenced; null when the libraries or one of the
// functions cannot be found (the program then plays nothing).
const SdlLibrary* LoadSdl();

}  // namespace moxvale::playback::audio
