/*
 * Computes where windows may go: the primary RandR monitor, narrowed to the window manager's
 * _NET_WORKAREA rectangle for the current desktop. The whole screen stands in when RandR or its
 * monitor list is missing. The monitor itself is the answer when the property is absent, too
 * short, or misses it.
 */
#include "platform/x11/work_area.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <vector>

namespace moxvale::platform::x11 {

Rect PrimaryWorkArea(const Connection& connection) {
  Display* display = connection.display();
  const ::Window root = connection.root();
  Rect monitor{0, 0, DisplayWidth(display, connection.screen()), DisplayHeight(display, connection.screen())};
  int randrEvent = 0;
  int randrError = 0;
  if (XRRQueryExtension(display, &randrEvent, &randrError)) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (monitors != nullptr && count > 0) {
      const XRRMonitorInfo* primary =
          std::find_if(monitors, monitors + count, [](const XRRMonitorInfo& m) { return m.primary != 0; });
      if (primary == monitors + count) {
        primary = monitors;
      }
      monitor = Rect{primary->x, primary->y, primary->width, primary->height};
    }
    // The list is freed even when it came back with no monitors.
    if (monitors != nullptr) {
      XRRFreeMonitors(monitors);
    }
  }
  // _NET_WORKAREA holds one rectangle per virtual desktop and spans all
  // monitors; the current desktop's, cut to the primary monitor.
  const Atoms& atoms = connection.atoms();
  const std::vector<long> areas = connection.CardinalProperty(root, atoms.netWorkarea, XA_CARDINAL);
  const std::vector<long> current = connection.CardinalProperty(root, atoms.netCurrentDesktop, XA_CARDINAL);
  // Without _NET_CURRENT_DESKTOP the first desktop's rectangle is used.
  const std::size_t desktop = current.empty() ? 0 : static_cast<std::size_t>(current[0]);
  // Example: desktop 2 needs at least 12 values, and its x, y, width and height are areas[8] to
  // areas[11].
  if (areas.size() >= (desktop + 1) * 4) {
    const long* area = &areas[desktop * 4];
    const Rect workArea =
        gfx::Intersection(monitor, Rect{static_cast<int>(area[0]), static_cast<int>(area[1]),
                                        static_cast<int>(area[2]), static_cast<int>(area[3])});
    // An area outside the monitor intersects to nothing, and the whole monitor is returned.
    if (workArea.width > 0 && workArea.height > 0) {
      return workArea;
    }
  }
  return monitor;
}

}  // namespace moxvale::platform::x11
