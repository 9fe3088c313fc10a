#include "platform/x11/keyboard_lights.h"

#include <X11/XKBlib.h>

#include <array>
#include <functional>
#include <string>

namespace moxvale::platform::x11 {

namespace {

// XKB ties the Num Lock and Caps Lock indicators to their lock modifiers
// and recomputes them on every state change. For the run each indicator's
// map gets the no-automatic flag, so only XkbSetNamedIndicator moves it;
// the lock modifiers themselves are never touched. Close switches all off
// and puts the saved maps back, so the lights follow the locks again.
class XkbLights final : public KeyboardLights {
 public:
  struct Indicator {
    Atom name;
    XkbIndicatorMapRec original;
  };

  XkbLights(std::shared_ptr<Connection> connection, std::array<Indicator, 3> indicators)
      : connection_(std::move(connection)), indicators_(indicators) {
    for (Indicator& indicator : indicators_) {
      XkbIndicatorMapRec map = indicator.original;
      map.flags = static_cast<unsigned char>((map.flags | XkbIM_NoAutomatic) & ~XkbIM_NoExplicit);
      XkbSetNamedIndicator(display(), indicator.name, False, False, False, &map);
    }
    Set(LightSet{});
  }
  ~XkbLights() override { Close(); }

  void Set(LightSet lights) override {
    if (closed_) {
      return;
    }
    SetAll({lights.numLock, lights.capsLock, lights.scrollLock});
  }

  void Close() override {
    if (closed_) {
      return;
    }
    closed_ = true;
    GiveBack(display(), indicators_);
    XFlush(display());
  }

  // On a connection of its own: Xlib connections are not shared between
  // threads, and the program's own may be the one that is stuck.
  std::function<void()> MakeRescue() const override {
    return [name = std::string(DisplayString(display())), indicators = indicators_] {
      Display* own = XOpenDisplay(name.c_str());
      if (own == nullptr) {
        return;
      }
      GiveBack(own, indicators);
      XCloseDisplay(own);  // flushes
    };
  }

 private:
  Display* display() const { return connection_->display(); }

  // All off, and the saved maps back, so the lights follow the locks again.
  // Atoms are the server's, the same on every connection.
  static void GiveBack(Display* display, const std::array<Indicator, 3>& indicators) {
    for (const Indicator& indicator : indicators) {
      XkbSetNamedIndicator(display, indicator.name, True, False, False, nullptr);
    }
    for (Indicator indicator : indicators) {
      XkbSetNamedIndicator(display, indicator.name, False, False, False, &indicator.original);
    }
  }

  void SetAll(std::array<bool, 3> states) {
    for (std::size_t i = 0; i < indicators_.size(); ++i) {
      XkbSetNamedIndicator(display(), indicators_[i].name, True, states[i] ? True : False, False, nullptr);
    }
    XFlush(display());
  }

  std::shared_ptr<Connection> connection_;
  std::array<Indicator, 3> indicators_;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<KeyboardLights> OpenXkbLights(std::shared_ptr<Connection> connection) {
  Display* display = connection->display();
  int opcode = 0;
  int event = 0;
  int error = 0;
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
    return nullptr;
  }
  std::array<XkbLights::Indicator, 3> indicators{};
  constexpr std::array<const char*, 3> kNames{"Num Lock", "Caps Lock", "Scroll Lock"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    indicators[i].name = XInternAtom(display, kNames[i], False);
    int index = 0;
    Bool state = False;
    Bool real = False;
    if (!XkbGetNamedIndicator(display, indicators[i].name, &index, &state, &indicators[i].original, &real) ||
        !real) {
      return nullptr;
    }
  }
  return std::make_unique<XkbLights>(std::move(connection), indicators);
}

}  // namespace moxvale::platform::x11
