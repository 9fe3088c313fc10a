// Picks the sound output once, at the library's first Init: the sound
// server's own protocol when a server is there, else SDL on ALSA. The
// connection to the server is started when the library is made, so the
// server's handshake runs while the rest of start-up (the desktop, the
// first track) goes on.

#include <cstdio>

#include "playback/audio/device_audio_library.h"
#include "playback/audio/mixing_audio_library.h"
#include "playback/audio/pulse_output.h"
#include "playback/audio/sdl_output.h"

namespace moxvale::playback::audio {
namespace {

// A local server answers in milliseconds; this bounds a hung one.
constexpr std::chrono::milliseconds kServerTimeout{2000};

std::unique_ptr<Output> ChooseOutput(std::unique_ptr<PulseOutput> server) {
  if (server != nullptr && server->WaitForServer(kServerTimeout)) {
    // A server that is there but slow is still the one to play on: ALSA's
    // default device would most likely lead to it too.
    if (!server->Connected()) {
      std::fputs("moxvale2: the sound server does not answer yet; playing once it does\n", stderr);
    }
    return server;
  }
  std::fputs("moxvale2: no sound server answered; playing through SDL\n", stderr);
  return std::make_unique<SdlOutput>();
}

// The chosen output, chosen at the first Open.
class DeviceOutput final : public Output {
 public:
  DeviceOutput() : server_(PulseOutput::StartConnecting()) {}

  bool Open(Render render) override {
    if (!chosen_) {
      chosen_ = ChooseOutput(std::move(server_));
    }
    return chosen_->Open(std::move(render));
  }
  void Close() override {
    if (chosen_) {
      chosen_->Close();
    }
  }
  std::int64_t HeardFrames() const override { return chosen_ ? chosen_->HeardFrames() : 0; }
  std::int64_t RewindMargin() const override { return chosen_ ? chosen_->RewindMargin() : -1; }
  void Changed(bool takenBack, bool playing) override {
    if (chosen_) {
      chosen_->Changed(takenBack, playing);
    }
  }
  void DescribeTrack(const std::string& title, const std::string& artist) override {
    if (chosen_) {
      chosen_->DescribeTrack(title, artist);
    }
  }

 private:
  std::unique_ptr<PulseOutput> server_;  // connecting, until the choice
  std::unique_ptr<Output> chosen_;
};

}  // namespace

std::unique_ptr<AudioLibrary> CreateDeviceAudioLibrary() {
  return std::make_unique<MixingAudioLibrary>(std::make_unique<DeviceOutput>());
}

}  // namespace moxvale::playback::audio
