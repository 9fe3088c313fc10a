#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <memory>
#include <type_traits>

#include "platform/x11/x11_desktop.h"

namespace moxvale::platform {

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct DatabaseDestroyer {
  void operator()(XrmDatabase database) const { XrmDestroyDatabase(database); }
};

}  // namespace

std::optional<std::string> ReadXResource(const std::string& displayName, const std::string& name) {
  // A connection of its own, closed at once: the value is wanted before
  // the desktop opens (the cursor and the tray icon depend on it).
  const std::unique_ptr<Display, DisplayCloser> display(
      XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str()));
  if (display == nullptr) {
    return std::nullopt;
  }
  // The root window's RESOURCE_MANAGER as read when the connection opened
  // (what xrdb sets); null when there is none.
  const char* text = XResourceManagerString(display.get());
  if (text == nullptr) {
    return std::nullopt;
  }
  XrmInitialize();
  const std::unique_ptr<std::remove_pointer_t<XrmDatabase>, DatabaseDestroyer> database(
      XrmGetStringDatabase(text));
  if (database == nullptr) {
    return std::nullopt;
  }
  char* type = nullptr;
  XrmValue value{};
  if (!XrmGetResource(database.get(), name.c_str(), name.c_str(), &type, &value) || value.addr == nullptr) {
    return std::nullopt;
  }
  return std::string(value.addr);
}

}  // namespace moxvale::platform
