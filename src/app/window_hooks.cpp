#include "app/window_hooks.h"

#include "about/about_window.h"
#include "shell/tray.h"
#include "splash/splash_window.h"

namespace moxvale::app {

player_window::PlayerWindow::Parts PlayerWindowParts(shell::Shell& shell) {
  player_window::PlayerWindow::Parts parts{shell::PartsFor(shell),
                                           shell.desktop.process(),
                                           shell.playback,
                                           nullptr,
                                           [&shell] { return shell.aboutWindow; },
                                           [&shell] { shell.lightTimer.Wake(); }};
  if (shell.windows.showAboutWindow) {
    parts.showAbout = [&shell](bool centred) { shell.windows.showAboutWindow(shell, centred); };
  }
  return parts;
}

platform::WindowHandle CreatePlayerWindow(shell::Shell& shell) {
  return player_window::PlayerWindow::Create(PlayerWindowParts(shell))->handle();
}

platform::WindowHandle CreateSplashWindow(shell::Shell& shell) {
  return splash::OpenSplashWindow(shell::PartsFor(shell), [&shell] {
    const playback::TrackKind kind =
        shell.engine ? shell.engine->CurrentKind() : playback::TrackKind::Unsupported;
    shell::UpdateTrayTooltip(shell, kind, shell::ShowPlayer::Yes);
    if (shell::IsFirstRun(shell) && shell.windows.showAboutWindow) {
      shell.windows.showAboutWindow(shell, true);
    }
  });
}

void ShowAboutWindow(shell::Shell& shell, bool centred) {
  shell.aboutWindow =
      about::ShowAboutWindow(shell::PartsFor(shell), shell.aboutWindow, shell.playerWindow, centred);
}

shell::WindowHooks ProgramWindows() {
  shell::WindowHooks hooks;
  hooks.createPlayerWindow = CreatePlayerWindow;
  hooks.createSplashWindow = CreateSplashWindow;
  hooks.showAboutWindow = ShowAboutWindow;
  hooks.decodedWhenShown = [](std::string_view image) {
    return about::IsAboutImage(image) || player_window::IsControlImage(image);
  };
  return hooks;
}

}  // namespace moxvale::app
