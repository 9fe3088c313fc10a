#pragma once

// The application shell's state: the one set of process-wide values that
// start-up fills and every window reads (the desktop, the engine, the
// window handles, the keyboard lights and the remake mode). It is one object
// handed to whoever needs it rather than globals, so each test builds its
// own.
//
// Everything here belongs to the user-interface thread. The audio
// library's callback thread reaches the shell only by posting
// WM_TRACK_CHANGED to the message window.

#include <cstdint>
#include <functional>
#include <memory>

#include "gfx/bitmap_store.h"
#include "platform/desktop.h"
#include "playback/player_engine.h"

namespace moxvale::app {

// The program's own messages.
// To the message window, from the tray icon; param is a platform::TrayEvent.
inline constexpr platform::MessageId WM_TRAY_NOTIFY{1124};
// To the message window from the engine's track-changed hook, which the
// message window hands on to the player window; no argument.
inline constexpr platform::MessageId WM_TRACK_CHANGED{1125};
// To the player window; data points to the playback::kFftBins floats of the
// spectrum frame, valid during the call.
inline constexpr platform::MessageId WM_SPECTRUM{1126};
// To the player window from WindowHooks::followPlayback; no argument.
inline constexpr platform::MessageId WM_FOLLOW_PLAYBACK{1127};

// The message window's timer that runs LightTick.
inline constexpr platform::TimerId TIMER_LIGHTS = 130;
inline constexpr platform::Milliseconds kLightTickPeriod{75};

// The tray menu's commands.
inline constexpr std::uint32_t IDM_CLOSE = 0;
inline constexpr std::uint32_t IDM_ABOUT = 1;

inline constexpr const char* kProductCaption = "Quonley :: Moxvale #2";

struct Shell;
class ShutdownDeadline;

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
  // Brings the player window's play/pause icon, seek slider and volume knob
  // up to date after media controls outside the window played, paused,
  // sought or changed the volume. (Their track changes reach the window as
  // WM_TRACK_CHANGED, like the end of a track.) The window's own controls
  // tell the media controls in turn: Desktop::MediaControlChanged after
  // play/pause and the volume, Desktop::MediaControlSeeked after a seek.
  std::function<void(Shell&)> followPlayback;
};

struct Shell {
  explicit Shell(platform::Desktop& desktopToUse) : desktop(desktopToUse) {}

  platform::Desktop& desktop;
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
  // The keyboard lights; null when they are off ("/noblink", or no device).
  std::unique_ptr<platform::KeyboardLights> keyboardDevice;
  // The bound on the shutdown, armed when it begins; none in most tests.
  ShutdownDeadline* shutdownDeadline = nullptr;
  // 1 while the current entry is a stream (a remake), 0 while it is a
  // module; written only by UpdateTrayTooltip.
  std::int32_t remakeMode = 0;
  // The player as the desktop's media controls reach it; null until
  // start-up publishes it.
  std::unique_ptr<platform::MediaControl> mediaControl;
};

}  // namespace moxvale::app
