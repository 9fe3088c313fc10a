#include "app/message_window.h"

#include "app/shutdown_deadline.h"
#include "lights/keyboard_light_pulse.h"
#include "shell/tray.h"

namespace moxvale::app {

using namespace shell;

using platform::Message;
using platform::MessageId;
using platform::MessageResult;
using platform::WindowHandle;

namespace {

void OnCommand(Shell& shell, std::uint64_t command) {
  switch (command) {
    case tray_command::kClose:
      // The player window's own closing: it opens the about window and
      // fades out; the process goes on.
      shell.loop().Send(shell.playerWindow, platform::Message(MessageId::Close));
      break;
    case tray_command::kAbout:
      shell.windowSystem().Show(shell.playerWindow);
      if (shell.windows.showAboutWindow) {
        shell.windows.showAboutWindow(shell, false);
      }
      break;
    default:
      break;
  }
}

// A track ended and the next one plays. The engine's hook posted this from
// the audio library's thread, so the views (tooltip, player window, media
// controls) hear of it here, on the user-interface thread, with the entry
// that plays now and whether it still plays.
void OnTrackChanged(Shell& shell) {
  if (!shell.engine) {
    return;
  }
  shell.playback.TrackChanged();
}

}  // namespace

WindowHandle CreateMessageWindow(Shell& shell) {
  const WindowHandle window = shell.windowSystem().CreateMessageWindow(
      [&shell](WindowHandle w, const Message& message) { return MessageWndProc(shell, w, message); });
  AddTrayIcon(shell, window);
  return window;
}

MessageResult MessageWndProc(Shell& shell, WindowHandle window, const Message& message) {
  const MessageId id = message.id;
  if (id == MessageId::Close) {
    Shutdown(shell, window);
    return 0;
  }
  if (id == MessageId::Command) {
    OnCommand(shell, message.param);
  } else if (id == message::kTrayNotify) {
    return OnTrayNotify(shell, static_cast<platform::TrayEvent>(message.param), window);
  } else if (id == message::kTrackChanged) {
    OnTrackChanged(shell);
    return 0;
  } else if (id == message::kFellSilent) {
    if (shell.engine) {
      shell.playback.PlayingMayHaveChanged();
    }
    return 0;
  } else if (id == MessageId::Timer && message.param == timer::kLights) {
    lights::LightTick(shell.engine.get(), shell.playback, shell.keyboardDevice.get(), shell.lightTimer);
    return 0;
  }
  return shell.windowSystem().HandleByDefault(window, message);
}

void Shutdown(Shell& shell, WindowHandle window) {
  shell.shuttingDown = true;
  if (shell.shutdownDeadline != nullptr) {
    shell.shutdownDeadline->Rearm(kShutdownLimit);
  }
  if (shell.engine) {
    shell.engine->FadeStop();
  }
  if (platform::Tray* tray = shell.desktop.notificationArea()) {
    tray->RemoveTrayIcon();
  }
  if (platform::MediaControls* media = shell.desktop.mediaControls()) {
    media->WithdrawMediaControl();
  }
  // Ends the light timer too, so no later tick can light a light again.
  shell.windowSystem().Destroy(window);
  shell.keyboardDevice.reset();  // all lights off and given back to the lock states
  if (shell.engine) {
    shell.engine->Destroy();
    shell.engine.reset();
  }
  shell.loop().Quit(0);
}

}  // namespace moxvale::app
