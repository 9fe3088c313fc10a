#pragma once

// The desktop on an X11 server: Xlib with the shape, shared-memory, render,
// cursor, XKB, XFixes and RandR extensions, the tray over D-Bus (sd-bus)
// or XEmbed.

#include <memory>
#include <string>

#include "gfx/bitmap.h"
#include "platform/desktop.h"

namespace moxvale::platform {

struct X11DesktopOptions {
  // The display to open; empty for $DISPLAY.
  std::string displayName;
  // The application's id: WM_CLASS and the tray item's id.
  std::string applicationId = "moxvale2";
  // The tray item's title.
  std::string applicationTitle = "Quonley :: Moxvale #2";
  // The hand cursor and its hot spot; the theme's hand when empty.
  gfx::Bitmap handCursor;
  Point handHotSpot;
  // The tray icon, premultiplied ARGB (16 x 16).
  gfx::Bitmap trayIcon;
  // Present through MIT-SHM where the server is local and offers it.
  bool useSharedMemory = true;
};

// The desktop on the display, or null when no display can be opened.
std::unique_ptr<Desktop> OpenX11Desktop(X11DesktopOptions options);

}  // namespace moxvale::platform
