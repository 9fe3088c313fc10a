#include "app/startup.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string_view>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "app/message_window.h"
#include "app/player_media_control.h"
#include "app/shutdown_deadline.h"
#include "embedded_resources.h"
#include "gfx/embedded_artwork.h"
#include "playback/playlist.h"
#include "shell/tray.h"
#include "splash/splash_timeline.h"

namespace moxvale::app {

using namespace shell;

bool LightsEnabled(std::span<const std::string> arguments) {
  return std::ranges::find(arguments, kNoBlinkSwitch) == arguments.end();
}

std::span<const std::byte> EmbeddedPlaylist() {
  return resources::FindResource("MOXVALE2.M3U", resources::ResourceKind::Data)
      .value_or(std::span<const std::byte>{});
}

int ShowFatalError(platform::ProcessServices& process, std::string_view text) {
  process.ShowFatalMessage(kProductCaption, text);
  return kFatalExitCode;
}

namespace {

// How much start-up's background work yields to the thread that opens the
// first track: its share of a busy core is about a third.
constexpr int kBackgroundNice = 5;

// Lowers the calling thread's priority (on Linux each thread has a nice
// value of its own). Start-up's background work runs this way, so on a
// machine with few cores it does not slow the opening of the first track;
// the splash waits for that track anyway.
void YieldToTheFirstTrack() {
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackgroundNice);
}

// The engine, with the track-changed hook that hands each change to the
// message window. The hook runs on the audio library's callback thread and
// must not wait: it only posts.
std::unique_ptr<playback::PlayerEngine> CreateEngine(Shell& shell, playback::AudioLibrary& audio) {
  platform::EventLoop& loop = shell.loop();
  const platform::WindowHandle messageWindow = shell.messageWindow;
  return std::make_unique<playback::PlayerEngine>(
      audio,
      [&loop, messageWindow](playback::TrackKind) {
        loop.Post(messageWindow, platform::Message(message::kTrackChanged));
      },
      [&loop](platform::Milliseconds duration) { loop.SleepUiThread(duration); },
      [&loop, messageWindow] { loop.Post(messageWindow, platform::Message(message::kFellSilent)); });
}

// The tray tooltip names each new track; the media controls hear of every
// change.
void SubscribeShellViews(Shell& shell) {
  shell.shellViews.push_back(shell.playback.Subscribe(
      {.trackChanged = [&shell] { UpdateTrayTooltip(shell, shell.playback.kind(), ShowPlayer::No); }}));
  platform::MediaControls* media = shell.desktop.mediaControls();
  if (media == nullptr) {
    return;
  }
  auto changed = [media] { media->MediaControlChanged(); };
  shell.shellViews.push_back(shell.playback.Subscribe({
      .trackChanged = changed,
      .playingChanged = [changed](bool) { changed(); },
      .positionJumped =
          [&shell, media] {
            media->MediaControlSeeked(std::chrono::round<platform::Microseconds>(
                std::chrono::duration<double, std::milli>(std::max(0.0, shell.playback.PositionMs()))));
          },
      .volumeChanged = [changed](float) { changed(); },
  }));
}

}  // namespace

void OpenFirstTrackAhead(playback::AudioLibrary& audio, const StartupOptions& options) {
  playback::Playlist playlist;
  playback::LoadPlaylist(options.playlistDirectory, options.embeddedPlaylist, playlist);
  if (const playback::PlaylistEntry* first = playlist.first()) {
    audio.OpenAhead(std::string(first->path()), first->kind == playback::TrackKind::Module);
  }
}

std::optional<int> Startup(Shell& shell, playback::AudioLibrary& audio, const StartupOptions& options) {
  platform::Desktop& desktop = shell.desktop;
  // A second instance ends at once, silently.
  if (!desktop.process().AcquireSingleInstance(kSingleInstanceName)) {
    return 0;
  }
  if (desktop.loop() == nullptr || desktop.windows() == nullptr) {
    return ShowFatalError(desktop.process(), kNoDisplayText);
  }
  const bool lightsOn = LightsEnabled(options.arguments);

  // Every image is decoded once, before any window exists. Decoding is a
  // good part of start-up, so it runs on a thread of its own, at a lower
  // priority, while the first track opens: the music starts and the splash
  // shows sooner, and it is complete (the store handed back to this
  // thread) before the first window is made. The font configuration (for
  // the player's labels) waits for the player's controls: their hook loads
  // it with their pictures, once the intro is over.
  // Kept encoded: the images the hooks name, decoded when their window first
  // shows, and the splash's background, which no window shows (the splash
  // composes into a blank picture of its own), so it is never decoded.
  auto later = [whenShown = shell.windows.decodedWhenShown](std::string_view name) {
    return name == splash::kBackgroundImage || (whenShown && whenShown(name));
  };
  std::future<void> artwork =
      std::async(std::launch::async, [&bitmaps = shell.bitmaps, scale = options.scale, later] {
        YieldToTheFirstTrack();
        gfx::LoadEmbeddedBitmaps(bitmaps, scale, later);
      });

  shell.messageWindow = CreateMessageWindow(shell);

  shell.engine = CreateEngine(shell, audio);
  playback::Playlist playlist;
  playback::LoadPlaylist(options.playlistDirectory, options.embeddedPlaylist, playlist);
  shell.engine->AdoptPlaylist(std::move(playlist));
  shell.engine->SetVolume(1.0f);
  // The first entry that opens plays, each tried once; when none opens,
  // start-up goes on in silence.
  shell.engine->PlayFirstPlayable();
  // The model knows the first track (and with it the remake mode) before
  // any window can show; the views hear of later changes.
  shell.playback.Adopt();
  SubscribeShellViews(shell);

  if (lightsOn && desktop.keyboardLights() != nullptr) {
    shell.keyboardDevice = desktop.keyboardLights()->OpenKeyboardLights();
  }
  if (shell.keyboardDevice && shell.shutdownDeadline != nullptr) {
    shell.shutdownDeadline->SetRescue(shell.keyboardDevice->MakeRescue());
  }
  // Runs with or without lights: it also feeds the analyzer. It rests while
  // nothing plays and nothing it drives moves; playback changes wake it.
  shell.lightTimer.Start(shell.loop(), shell.windowSystem(), shell.messageWindow, timer::kLights,
                         kLightTickPeriod);
  shell.shellViews.push_back(shell.playback.Subscribe({
      .trackChanged = [&shell] { shell.lightTimer.Wake(); },
      .playingChanged = [&shell](bool) { shell.lightTimer.Wake(); },
      .positionJumped = [&shell] { shell.lightTimer.Wake(); },
  }));

  artwork.get();
  if (shell.windows.createPlayerWindow) {
    shell.playerWindow = shell.windows.createPlayerWindow(shell);
  }
  shell.aboutWindow = {};
  if (shell.windows.createSplashWindow) {
    shell.splashWindow = shell.windows.createSplashWindow(shell);
  } else {
    // Without a splash its end comes at once: the tooltip names the track
    // and the player window shows it.
    UpdateTrayTooltip(shell, shell.engine->CurrentKind(), ShowPlayer::Yes);
  }
  PublishMediaControl(shell);
  return std::nullopt;
}

int RunApplication(Shell& shell, playback::AudioLibrary& audio, const StartupOptions& options,
                   TerminationSignals& signals) {
  if (const std::optional<int> early = Startup(shell, audio, options)) {
    return *early;
  }
  signals.PostTo(shell.loop(), shell.messageWindow);
  const int exitCode = shell.loop().Run();
  signals.StopPosting();
  return exitCode;
}

}  // namespace moxvale::app
