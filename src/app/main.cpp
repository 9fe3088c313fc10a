// moxvale2: the skinned player for one music collection. Start-up plays the
// playlist of the working directory (or the one built into the executable)
// in an endless loop and runs the desktop's loop until the last window
// closes or SIGINT or SIGTERM arrives; then the music fades out and the
// process exits 0.

#include <pthread.h>

#include <csignal>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.h"
#include "playback/audio/mixing_audio_library.h"
#include "player_engine.h"
#include "playlist.h"
#include "shell.h"
#include "startup.h"

namespace {

using namespace moxvale;

// The one place that picks the desktop the program runs on. No desktop
// implementation is built in yet: see PlayWithoutDesktop.
std::unique_ptr<platform::Desktop> CreateDesktop() {
  return nullptr;
}

// The player, splash and about windows join here as they are built.
app::WindowHooks Windows() {
  return {};
}

app::StartupOptions Options(int argc, char** argv) {
  app::StartupOptions options;
  options.arguments.assign(argv, argv + argc);
  options.playlistDirectory = ".";
  options.embeddedPlaylist = playback::EmbeddedPlaylist();
  return options;
}

// Until a desktop implementation is plugged into CreateDesktop, the program
// only plays: the playlist from its first entry until SIGINT or SIGTERM,
// then the fade and exit code 0. This goes once a desktop exists.
int PlayWithoutDesktop(const app::StartupOptions& options) {
  // Blocked here, and so in every thread the audio library starts, so that
  // only the final sigwait receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  const auto audio = playback::audio::CreateDeviceAudioLibrary();
  const auto engine = playback::CreatePlayerEngine(*audio, {});
  playback::Playlist playlist;
  playback::LoadPlaylist(options.playlistDirectory, options.embeddedPlaylist, playlist);
  engine->AdoptPlaylist(std::move(playlist));
  engine->SetVolume(1.0f);
  engine->OpenAndPlay();

  int received = 0;
  sigwait(&stopSignals, &received);
  engine->FadeStop();
  engine->Destroy();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const app::StartupOptions options = Options(argc, argv);
  const std::unique_ptr<platform::Desktop> desktop = CreateDesktop();
  if (!desktop) {
    return PlayWithoutDesktop(options);
  }
  const std::unique_ptr<playback::AudioLibrary> audio = playback::audio::CreateDeviceAudioLibrary();
  // The shell goes before the audio library: its engine uses the library.
  app::Shell shell(*desktop);
  shell.windows = Windows();
  return app::RunApplication(shell, *audio, options);
}
