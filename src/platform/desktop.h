#pragma once

// The desktop: everything the program asks of the windowing system, one
// interface per concern: the event loop, the windows, the tray and its
// menu, the media controls, the process services and the keyboard lights.
// A desktop hands out the concerns it has; where it has none the answer is
// null. The real implementation talks to an X11 server; without a display
// the headless desktop offers only the process services; tests use the
// in-memory desktop of platform/virtual/, whose clock is advanced by hand.
// Nothing above these interfaces sees an X11, SDL or D-Bus header.
//
// A desktop that has windows has a loop too: the windows' procedures,
// timers and drag answers run on it.

#include "platform/event_loop.h"
#include "platform/keyboard_lights.h"
#include "platform/media_control.h"
#include "platform/message.h"
#include "platform/process_services.h"
#include "platform/tray.h"
#include "platform/window_system.h"

namespace moxvale::platform {

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Every desktop has these.
  virtual ProcessServices& process() = 0;
  // Null where there is no display to put windows on.
  virtual EventLoop* loop() = 0;
  virtual WindowSystem* windows() = 0;
  // Null where the desktop has no notification area, no media controls or
  // no keyboard lights to drive.
  virtual Tray* notificationArea() = 0;
  virtual MediaControls* mediaControls() = 0;
  virtual KeyboardLightsSource* keyboardLights() = 0;
};

}  // namespace moxvale::platform
