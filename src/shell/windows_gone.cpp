/*
 * When each window the user sees is destroyed, this checks whether any of them remains and
 * otherwise posts Close to the message window.
 */
#include "shell/windows_gone.h"

namespace moxvale::shell {

void WindowDestroyed(Shell& shell, platform::WindowHandle gone) {
  if (shell.shuttingDown) {
    return;
  }
  platform::WindowSystem& desktop = shell.windowSystem();
  platform::MediaControls* media = shell.desktop.mediaControls();
  if (gone == shell.playerWindow && media != nullptr) {
    media->MediaControlChanged();  // the player can no longer be raised
  }
  // `gone` is left out by name because it may still pass Exists while it is being destroyed; a
  // null handle never counts as left.
  auto left = [&](platform::WindowHandle window) {
    return window && window != gone && desktop.Exists(window);
  };
  if (!left(shell.playerWindow) && !left(shell.splashWindow) && !left(shell.aboutWindow)) {
    shell.loop().Post(shell.messageWindow, platform::Message(platform::MessageId::Close));
  }
}

}  // namespace moxvale::shell
