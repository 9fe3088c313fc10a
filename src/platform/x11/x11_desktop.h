#pragma once

// The desktop on an X11 server: Xlib with the shape, shared-memory, render,
// cursor, XKB, XFixes and RandR extensions, the tray over D-Bus (sd-bus)
// or XEmbed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gfx/bitmap.h"
#include "platform/desktop.h"

namespace moxvale::platform {

// What the presents of all windows cost, counted from the start.
struct PresentStatistics {
  std::uint64_t presents = 0;  // Present calls
  std::uint64_t puts = 0;      // pictures or parts of them sent to the server
  std::uint64_t pixelsPut = 0;
  std::uint64_t hidden = 0;  // presents kept for later: the window was hidden
};

struct X11DesktopOptions {
  // The display to open; empty for $DISPLAY.
  std::string displayName;
  // The application's id: WM_CLASS and the tray item's id.
  std::string applicationId = "moxvale2";
  // The tray item's title: the product's caption, which the application
  // gives.
  std::string applicationTitle;
  // The hand cursor and its hot spot; the theme's hand when empty.
  gfx::Bitmap handCursor;
  Point handHotSpot;
  // The tray icon, premultiplied ARGB (16 x 16).
  gfx::Bitmap trayIcon;
  // Present through MIT-SHM where the server is local and offers it.
  bool useSharedMemory = true;
  // Send only the damaged pixels, and nothing while a window is hidden.
  // Off: every present sends the whole picture.
  bool presentEconomy = true;
  // Counted when given.
  std::shared_ptr<PresentStatistics> statistics;
};

// The desktop on the display, or null when no display can be opened.
std::unique_ptr<Desktop> OpenX11Desktop(X11DesktopOptions options);

// The X resource `name` ("Xft.dpi") of the display (empty: $DISPLAY), as
// the desktop's settings (xrdb) put it on the root window; nothing when the
// display cannot be opened or the resource is not set.
std::optional<std::string> ReadXResource(const std::string& displayName, const std::string& name);

}  // namespace moxvale::platform
