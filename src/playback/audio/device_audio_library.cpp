// Picks the sound output once, at start-up: the sound server's own protocol
// when a server is there, else SDL on ALSA.

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "playback/audio/mixing_audio_library.h"
#include "playback/audio/pulse_output.h"
#include "playback/audio/sdl_output.h"

namespace moxvale::playback::audio {
namespace {

// A local server answers in milliseconds; this bounds a hung one.
constexpr std::chrono::milliseconds kServerTimeout{2000};

// ALSA reports every failed probe on stderr; the one line below says it all.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::unique_ptr<AudioLibrary> CreateDeviceAudioLibrary() {
  if (auto pulse = PulseOutput::Connect(kServerTimeout)) {
    // A server that is there but slow is still the one to play on: ALSA's
    // default device would most likely lead to it too.
    if (!pulse->Connected()) {
      std::fputs("moxvale2: the sound server does not answer yet; playing once it does\n", stderr);
    }
    return std::make_unique<MixingAudioLibrary>(std::move(pulse));
  }
  // SDL's own server drivers would look for the server that is not there
  // (and for the session bus); ALSA alone is quick. An SDL_AUDIODRIVER in
  // the environment still wins.
  SDL_SetHint(SDL_HINT_AUDIODRIVER, "alsa");
  snd_lib_error_set_handler(&QuietAlsa);
  std::fputs("moxvale2: no sound server answered; playing through SDL\n", stderr);
  return std::make_unique<MixingAudioLibrary>(std::make_unique<SdlOutput>());
}

}  // namespace moxvale::playback::audio
