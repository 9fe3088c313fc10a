#pragma once

// The audio library the program plays through, without the mixer's and the
// codecs' headers.

#include <memory>

#include "playback/audio_library.h"

namespace moxvale::playback::audio {

// The library on the sound server when one is there, else on the sound
// device through SDL (saying so on stderr). Connecting to the server starts
// here; the choice is made by the first Init.
std::unique_ptr<AudioLibrary> CreateDeviceAudioLibrary();

}  // namespace moxvale::playback::audio
