#include "shell/windows_gone.h"

namespace moxvale::shell {

void WindowDestroyed(Shell& shell, platform::WindowHandle gone) {
  if (shell.shuttingDown) {
    return;
  }
  platform::Desktop& desktop = shell.desktop;
  if (gone == shell.playerWindow) {
    desktop.MediaControlChanged();  // the player can no longer be raised
  }
  auto left = [&](platform::WindowHandle window) {
    return window && window != gone && desktop.Exists(window);
  };
  if (!left(shell.playerWindow) && !left(shell.splashWindow) && !left(shell.aboutWindow)) {
    desktop.Post(shell.messageWindow, platform::Message(platform::MessageId::Close));
  }
}

}  // namespace moxvale::shell
