#pragma once

// The application shell's state: the one set of process-wide values that
// start-up fills and every window reads (the desktop, the engine, the
// window handles, the keyboard lights and the remake mode). It is one object
// handed to whoever needs it rather than globals, so each test builds its
// own.
//
// Everything here belongs to the user-interface thread. The audio
// library's callback thread reaches the shell only by posting
// message::kTrackChanged or message::kFellSilent to the message window.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "gfx/bitmap_store.h"
#include "platform/desktop.h"
#include "playback/player_engine.h"
#include "shell/light_timer.h"
#include "shell/playback_model.h"
#include "shell/window_parts.h"

namespace moxvale::app {
class ShutdownDeadline;
}  // namespace moxvale::app

namespace moxvale::shell {

// The program's own messages.
namespace message {
// To the message window, from the tray icon; param is a platform::TrayEvent.
inline constexpr platform::MessageId kTrayNotify{1124};
// To the message window from the engine's track-changed hook; the message
// window tells the playback model, which tells the views. No argument.
inline constexpr platform::MessageId kTrackChanged{1125};
// To the message window from the engine's fell-silent hook: a track ended
// and no entry opened after it. No argument.
inline constexpr platform::MessageId kFellSilent{1127};
}  // namespace message

namespace timer {
// The message window's timer that runs LightTick.
inline constexpr platform::TimerId kLights = 130;
}  // namespace timer
inline constexpr platform::Milliseconds kLightTickPeriod{75};

// The tray menu's commands.
namespace tray_command {
inline constexpr std::uint32_t kClose = 0;
inline constexpr std::uint32_t kAbout = 1;
}  // namespace tray_command

struct Shell;

// The windows of the player, the splash and the credits, as the shell
// reaches them. Each is optional: start-up and the tray skip what is not
// given.
struct WindowHooks {
  // Creates the player window, hidden and centred on the work area.
  std::function<platform::WindowHandle(Shell&)> createPlayerWindow;
  // Creates the splash window and shows it.
  std::function<platform::WindowHandle(Shell&)> createSplashWindow;
  // Shows the about window, centred over the player window or beside it;
  // an open one is only shown and brought to the front.
  std::function<void(Shell&, bool centred)> showAboutWindow;
  // The images of a window most runs never show (the credits): start-up
  // leaves them to be decoded at their first lookup.
  std::function<bool(std::string_view image)> decodedWhenShown;
};

// The concern a caller relies on; the program ends when it is missing.
template <typename Concern>
Concern& Required(Concern* concern) {
  if (concern == nullptr) {
    std::terminate();
  }
  return *concern;
}

struct Shell {
  explicit Shell(platform::Desktop& desktopToUse) : desktop(desktopToUse) {}

  // What the desktop offers, concern by concern.
  platform::Desktop& desktop;
  // Its loop and its windows. Start-up ends before anything reaches them
  // on a desktop that has none; reaching them there is a fault of the
  // program and ends it.
  platform::EventLoop& loop() const { return Required(desktop.loop()); }
  platform::WindowSystem& windowSystem() const { return Required(desktop.windows()); }
  WindowHooks windows;
  // Every image the windows draw, by resource name; filled once by start-up.
  gfx::BitmapStore bitmaps;
  // The one playback object; null before start-up makes it and after the
  // shutdown has destroyed it.
  std::unique_ptr<playback::PlayerEngine> engine;
  platform::WindowHandle messageWindow;
  platform::WindowHandle playerWindow;
  platform::WindowHandle splashWindow;
  platform::WindowHandle aboutWindow;
  // The beat of the analyzer's and the lights' tick, resting while nothing
  // they show can change.
  LightTimer lightTimer;
  // The keyboard lights; null when they are off ("/noblink", or no device).
  std::unique_ptr<platform::KeyboardLights> keyboardDevice;
  // The bound on the shutdown, armed when it begins; none in most tests.
  app::ShutdownDeadline* shutdownDeadline = nullptr;
  // What the views show of playback, and their subscriptions to it.
  PlaybackModel playback{engine};
  // The tray tooltip's and the media controls' subscriptions.
  std::vector<PlaybackModel::Subscription> shellViews;
  // Set when the shutdown begins: the windows its teardown destroys do not
  // ask for another.
  bool shuttingDown = false;
  // The player as the desktop's media controls reach it; null until
  // start-up publishes it.
  std::unique_ptr<platform::MediaControl> mediaControl;
};

}  // namespace moxvale::shell
