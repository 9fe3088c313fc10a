// moxvale2: the skinned player for one music collection. Start-up plays the
// playlist of the working directory (or the one built into the executable)
// in an endless loop and runs the desktop's loop until the last window
// closes or SIGINT or SIGTERM arrives; then the music fades out and the
// process exits 0.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "playback/audio/mixing_audio_library.h"
#include "playlist.h"
#include "shell.h"
#include "startup.h"

namespace {

using namespace moxvale;

// The one place that picks the desktop the program runs on. No desktop
// implementation is built in yet; until one is, the program ends as it
// does without a display.
std::unique_ptr<platform::Desktop> CreateDesktop() {
  return nullptr;
}

// The player, splash and about windows join here as they are built.
app::WindowHooks Windows() {
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const std::unique_ptr<platform::Desktop> desktop = CreateDesktop();
  if (!desktop) {
    std::fprintf(stderr, "%s: %s\n", app::kProductCaption, app::kNoDisplayText);
    return app::kFatalExitCode;
  }
  const std::unique_ptr<playback::AudioLibrary> audio = playback::audio::CreateDeviceAudioLibrary();

  app::StartupOptions options;
  options.arguments.assign(argv, argv + argc);
  options.playlistDirectory = ".";
  options.embeddedPlaylist = playback::EmbeddedPlaylist();

  // The shell goes before the audio library: its engine uses the library.
  app::Shell shell(*desktop);
  shell.windows = Windows();
  return app::RunApplication(shell, *audio, options);
}
