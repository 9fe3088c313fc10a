#include "playback/audio/sdl_library.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <cstdio>

#include "playback/audio/loaded_library.h"

namespace moxvale::playback::audio {
namespace {

// ALSA reports every failed probe on stderr; the program's own line says
// that it plays through SDL.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Silences ALSA in the instance SDL uses (a library is loaded once per
// process, so this finds the one SDL brought in).
void SilenceAlsa() {
  void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (alsa == nullptr) {
    return;
  }
  decltype(&::snd_lib_error_set_handler) setHandler = nullptr;
  if (FindFunction(alsa, "snd_lib_error_set_handler", setHandler)) {
    setHandler(&QuietAlsa);
  }
  // Stays loaded: SDL holds it, and the handler lives in it.
}

const SdlLibrary* Load() {
  // Never unloaded: SDL's threads and ALSA's handler live as long as the
  // process.
  void* library = OpenLibrary("libSDL2-2.0.so.0", "SDL");
  if (library == nullptr) {
    return nullptr;
  }
  static SdlLibrary sdl;
  if (!FindFunction(library, "SDL_AudioInit", sdl.AudioInit) ||
      !FindFunction(library, "SDL_AudioQuit", sdl.AudioQuit) ||
      !FindFunction(library, "SDL_OpenAudioDevice", sdl.OpenAudioDevice) ||
      !FindFunction(library, "SDL_PauseAudioDevice", sdl.PauseAudioDevice) ||
      !FindFunction(library, "SDL_CloseAudioDevice", sdl.CloseAudioDevice) ||
      !FindFunction(library, "SDL_SetHint", sdl.SetHint)) {
    std::fputs("moxvale2: the SDL library found lacks its audio functions\n", stderr);
    return nullptr;
  }
  // SDL's own server drivers would look for the server that is not there
  // (and for the session bus); ALSA alone is quick. An SDL_AUDIODRIVER in
  // the environment still wins.
  sdl.SetHint(SDL_HINT_AUDIODRIVER, "alsa");
  SilenceAlsa();
  return &sdl;
}

}  // namespace

const SdlLibrary* LoadSdl() {
  static const SdlLibrary* const loaded = Load();
  return loaded;
}

}  // namespace moxvale::playback::audio
