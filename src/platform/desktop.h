#pragma once

// The desktop: everything the program asks of the windowing system, one
// interface per concern (the event loop, the windows, the tray and its
// menu, the media controls, the process services, the keyboard lights).
// The real implementation talks to an X11 server; tests use the in-memory
// desktop of platform/virtual/, whose clock is advanced by hand. Nothing
// above these interfaces sees an X11, SDL or D-Bus header.

#include "platform/event_loop.h"
#include "platform/keyboard_lights.h"
#include "platform/media_control.h"
#include "platform/message.h"
#include "platform/process_services.h"
#include "platform/tray.h"
#include "platform/window_system.h"

namespace moxvale::platform {

class Desktop : public ProcessServices,
                public KeyboardLightsSource,
                public EventLoop,
                public WindowSystem,
                public Tray,
                public MediaControls {
 public:
  // False when there is no display to put windows on.
  virtual bool HasDisplay() const = 0;

  // Desktops without media controls do nothing.
  void PublishMediaControl(MediaControl& control, const gfx::Bitmap& cover) override;
  void WithdrawMediaControl() override;
  void MediaControlChanged() override;
  void MediaControlSeeked(Microseconds position) override;
};

}  // namespace moxvale::platform
