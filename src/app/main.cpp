// moxvale2: plays the playlist of the working directory (or the one built
// into the executable) in an endless loop until SIGINT or SIGTERM, then fades
// the music out and exits 0.

#include <pthread.h>

#include <csignal>
#include <utility>

#include "playback/audio/mixing_audio_library.h"
#include "player_engine.h"
#include "playlist.h"

namespace {

// Blocks the stop signals in this thread and in every thread started after
// it (the audio library's), so that only the final sigwait receives them.
sigset_t BlockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

}  // namespace

int main() {
  using namespace moxvale::playback;

  const sigset_t stopSignals = BlockStopSignals();

  const auto audio = audio::CreateDeviceAudioLibrary();
  const auto engine = CreatePlayerEngine(*audio, {});
  Playlist playlist;
  LoadPlaylist(".", EmbeddedPlaylist(), playlist);
  engine->AdoptPlaylist(std::move(playlist));
  engine->SetVolume(1.0f);
  engine->OpenAndPlay();  // nothing plays when the first entry cannot be opened

  int received = 0;
  sigwait(&stopSignals, &received);

  engine->FadeStop();
  engine->Destroy();
  return 0;
}
