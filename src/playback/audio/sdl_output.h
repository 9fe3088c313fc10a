#pragma once

// The sound device through SDL's audio subsystem: the default device at
// 44,100 Hz, stereo float, periods of 1,024 frames.

#include <SDL2/SDL.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "playback/audio/output.h"

namespace moxvale::playback::audio {

struct SdlLibrary;

class SdlOutput final : public Output {
 public:
  static constexpr int kPeriodFrames = 1024;

  SdlOutput() = default;
  SdlOutput(const SdlOutput&) = delete;
  SdlOutput& operator=(const SdlOutput&) = delete;
  ~SdlOutput() override { Close(); }

  bool Open(Render render) override;
  void Close() override;
  std::int64_t HeardFrames() const override;

 private:
  static void Callback(void* user, Uint8* stream, int len);

  Render render_;
  const SdlLibrary* sdl_ = nullptr;  // loaded at the first Open
  SDL_AudioDeviceID device_ = 0;
  bool subsystemUp_ = false;
  // Rendered frames and the time of the last callback, so the heard count
  // can advance smoothly between callbacks.
  mutable std::mutex clockMutex_;
  std::int64_t rendered_ = 0;
  std::int64_t lastCallbackNs_ = 0;
  int periodFrames_ = kPeriodFrames;
};

}  // namespace moxvale::playback::audio
