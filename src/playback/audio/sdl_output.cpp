#include "playback/audio/sdl_output.h"

#include <algorithm>

#include "playback/audio/decoder.h"
#include "playback/audio/sdl_library.h"

namespace moxvale::playback::audio {
namespace {

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool SdlOutput::Open(Render render) {
  // The audio drivers alone: SDL_InitSubSystem would also connect to the
  // session bus, with no time limit.
  sdl_ = LoadSdl();
  if (sdl_ == nullptr || sdl_->AudioInit(nullptr) != 0) {
    return false;
  }
  subsystemUp_ = true;
  render_ = std::move(render);
  SDL_AudioSpec want{};
  want.freq = kDeviceRate;
  want.format = AUDIO_F32SYS;
  want.channels = kDeviceChannels;
  want.samples = kPeriodFrames;
  want.callback = &SdlOutput::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device really takes.
  device_ = sdl_->OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    Close();
    return false;
  }
  periodFrames_ = have.samples;
  sdl_->PauseAudioDevice(device_, 0);
  return true;
}

void SdlOutput::Close() {
  if (device_ != 0) {
    // Closing waits for a running callback and stops further ones.
    sdl_->CloseAudioDevice(device_);
    device_ = 0;
  }
  if (subsystemUp_) {
    sdl_->AudioQuit();
    subsystemUp_ = false;
  }
  render_ = nullptr;
}

void SdlOutput::Callback(void* user, Uint8* stream, int len) {
  auto& self = *static_cast<SdlOutput*>(user);
  const std::size_t samples = static_cast<std::size_t>(len) / sizeof(float);
  self.render_(std::span<float>(reinterpret_cast<float*>(stream), samples), kContinue);
  const std::lock_guard lock(self.clockMutex_);
  self.rendered_ += static_cast<std::int64_t>(samples / kDeviceChannels);
  self.lastCallbackNs_ = NowNs();
}

std::int64_t SdlOutput::HeardFrames() const {
  // The period just rendered waits in the device while the one before it
  // plays; between callbacks the listener moves through it at the device rate.
  const std::lock_guard lock(clockMutex_);
  if (rendered_ == 0) {
    return 0;
  }
  const std::int64_t elapsedNs = NowNs() - lastCallbackNs_;
  const std::int64_t played =
      std::clamp<std::int64_t>(elapsedNs * kDeviceRate / 1'000'000'000, 0, periodFrames_);
  return std::max<std::int64_t>(0, rendered_ - periodFrames_ + played);
}

}  // namespace moxvale::playback::audio
