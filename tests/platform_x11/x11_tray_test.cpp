// The tray icon and its menu on a private X server: as a
// StatusNotifierItem on a private session bus, with a watcher that this test
// implements, and docked in an XEmbed system tray that this test owns.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/x11_desktop.h"
#include "x_session.h"

namespace moxvale::platform {
namespace {

using std::chrono::milliseconds;
using testing::RunUntil;
using testing::XSession;

constexpr MessageId kTrayMessage = static_cast<MessageId>(1124);
constexpr std::uint32_t kIconColor = gfx::Argb(255, 255, 0, 0);

gfx::Bitmap RedIcon() {
  gfx::Bitmap icon(16, 16);
  std::ranges::fill(icon.pixels(), kIconColor);
  icon.at(0, 0) = gfx::Argb(128, 0, 0, 128);  // half-transparent blue, premultiplied
  return icon;
}

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session_.ok()) {
      GTEST_SKIP() << "Xvfb could not start";
    }
  }
  void OpenDesktop() {
    X11DesktopOptions options;
    options.displayName = session_.name();
    options.trayIcon = RedIcon();
    desktop_ = OpenX11Desktop(std::move(options));
    ASSERT_NE(desktop_, nullptr);
    // The owner answers a right press with the two-item menu at the
    // pointer, "About" greyed.
    owner_ = desktop_->CreateMessageWindow([this](WindowHandle window, const Message& m) -> MessageResult {
      messages_.push_back(m);
      if (m.id == kTrayMessage && m.param == static_cast<std::uint64_t>(TrayEvent::RightPress)) {
        const std::vector<MenuItem> items{{"Close", 0, true}, {"About", 1, false}};
        desktop_->ShowPopupMenu(window, desktop_->PointerPosition(), items);
      }
      return 0;
    });
  }
  bool Received(MessageId id, std::uint64_t param) const {
    return std::ranges::any_of(messages_, [&](const Message& m) { return m.id == id && m.param == param; });
  }
  bool ReceivedTray(TrayEvent event) const {
    return Received(kTrayMessage, static_cast<std::uint64_t>(event));
  }

  // The open popup menu: a viewable override-redirect window typed as one.
  std::optional<Rect> MenuBounds() const {
    Display* d = session_.display();
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom popup = XInternAtom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
    std::optional<Rect> found;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      XGetWindowAttributes(d, children[i], &attributes);
      Atom actual = 0;
      int format = 0;
      unsigned long n = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(d, children[i], type, 0, 1, False, XA_ATOM, &actual, &format, &n, &after, &data);
      if (data != nullptr) {
        if (n == 1 && *reinterpret_cast<Atom*>(data) == popup && attributes.map_state == IsViewable) {
          found = Rect{attributes.x, attributes.y, attributes.width, attributes.height};
        }
        XFree(data);
      }
    }
    if (children != nullptr) {
      XFree(children);
    }
    return found;
  }

  // Opens the menu at (400, 300) through `open`, checks where it sits,
  // presses the greyed item (nothing) and chooses "Close".
  void CheckMenu() {
    std::optional<Rect> menu;
    ASSERT_TRUE(RunUntil(*desktop_, [&] { return (menu = MenuBounds()).has_value(); }));
    EXPECT_EQ(menu->x + menu->width, 400);  // bottom right at the pointer
    EXPECT_EQ(menu->y + menu->height, 300);
    const Point about{menu->x + 20, menu->y + menu->height - 12};
    const Point close{menu->x + 20, menu->y + 12};
    session_.Click(about);
    RunUntil(
        *desktop_, [] { return false; }, milliseconds(150));
    EXPECT_TRUE(MenuBounds().has_value());  // a greyed item is not chosen
    session_.Click(close);
    ASSERT_TRUE(RunUntil(*desktop_, [&] { return Received(MessageId::Command, 0); }));
    EXPECT_FALSE(Received(MessageId::Command, 1));
    EXPECT_TRUE(RunUntil(*desktop_, [&] { return !MenuBounds(); }));
  }

  // A tray of the test's own: a window owning _NET_SYSTEM_TRAY_S0 that,
  // when `announce`, tells the root with a MANAGER message.
  ::Window StartXEmbedTray(bool announce) const {
    Display* d = session_.display();
    const ::Window tray = session_.OpaqueWindow({560, 400, 32, 32}, 0x00FF00, SubstructureNotifyMask);
    const Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(d, selection, tray, CurrentTime);
    if (announce) {
      XEvent manager{};
      manager.xclient.type = ClientMessage;
      manager.xclient.window = DefaultRootWindow(d);
      manager.xclient.message_type = XInternAtom(d, "MANAGER", False);
      manager.xclient.format = 32;
      manager.xclient.data.l[0] = CurrentTime;
      manager.xclient.data.l[1] = static_cast<long>(selection);
      manager.xclient.data.l[2] = static_cast<long>(tray);
      XSendEvent(d, DefaultRootWindow(d), False, StructureNotifyMask, &manager);
    }
    XSync(d, False);
    return tray;
  }
  // The next client message the tray gets, while the desktop runs.
  std::optional<XEvent> WaitForDockRequest(::Window tray) const {
    std::optional<XEvent> request;
    RunUntil(*desktop_, [&] {
      XEvent event;
      if (XCheckTypedWindowEvent(session_.display(), tray, ClientMessage, &event)) {
        request = event;
      }
      return request.has_value();
    });
    return request;
  }

  XSession session_;
  std::vector<Message> messages_;
  std::unique_ptr<Desktop> desktop_;
  WindowHandle owner_;
};

// ---- StatusNotifierItem ----

// A StatusNotifierWatcher on its own thread and bus connection: it records
// the item that registers, reads its properties and calls its methods.
class TestWatcher {
 public:
  struct Seen {
    std::string service;
    std::string id;
    std::string tooltip;
    std::vector<std::uint8_t> pixmap;
    int pixmapWidth = 0;
    int pixmapHeight = 0;
  };

  TestWatcher() {
    if (sd_bus_open_user(&bus_) < 0 || sd_bus_request_name(bus_, "org.kde.StatusNotifierWatcher", 0) < 0) {
      return;
    }
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", &TestWatcher::OnRegister,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    ready_ = sd_bus_add_object_vtable(bus_, nullptr, "/StatusNotifierWatcher",
                                      "org.kde.StatusNotifierWatcher", vtable, this) >= 0;
  }
  ~TestWatcher() {
    stop_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
    sd_bus_flush_close_unref(bus_);
  }
  bool ready() const { return ready_; }

  // Serves the bus on a thread until a registration arrives, then reads the
  // item's properties, then waits for `readAgain` and reads the tooltip
  // again, then calls ContextMenu.
  void Start(std::atomic<bool>& readAgain) {
    thread_ = std::thread([this, &readAgain] {
      if (!Serve([&] { return !registered_.empty(); })) {
        return;
      }
      Seen seen;
      seen.service = registered_;
      seen.id = ReadString("Id");
      seen.tooltip = ReadTooltip();
      ReadPixmap(seen);
      Publish(seen, first_);
      if (!Serve([&] { return readAgain.load(); })) {
        return;
      }
      Seen later = seen;
      later.tooltip = ReadTooltip();
      Publish(later, second_);
      sd_bus_call_method(bus_, registered_.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                         "ContextMenu", nullptr, nullptr, "ii", 400, 300);
    });
  }
  std::optional<Seen> first() const { return Read(first_); }
  std::optional<Seen> second() const { return Read(second_); }

 private:
  static int OnRegister(sd_bus_message* message, void* self, sd_bus_error*) {
    const char* service = nullptr;
    sd_bus_message_read(message, "s", &service);
    static_cast<TestWatcher*>(self)->registered_ = service;
    return sd_bus_reply_method_return(message, "");
  }
  bool Serve(const std::function<bool()>& done) {
    for (int turn = 0; turn < 500 && !stop_; ++turn) {
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      if (done()) {
        return true;
      }
      sd_bus_wait(bus_, 10'000);
    }
    return false;
  }
  std::string ReadString(const char* property) {
    char* value = nullptr;
    sd_bus_get_property_string(bus_, registered_.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                               property, nullptr, &value);
    std::string text = value != nullptr ? value : "";
    free(value);
    return text;
  }
  std::string ReadTooltip() {
    sd_bus_message* reply = nullptr;
    std::string title;
    if (sd_bus_get_property(bus_, registered_.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                            "ToolTip", nullptr, &reply, "(sa(iiay)ss)") >= 0) {
      const char* icon = nullptr;
      const char* text = nullptr;
      const char* description = nullptr;
      sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss");
      sd_bus_message_read(reply, "s", &icon);
      sd_bus_message_skip(reply, "a(iiay)");
      sd_bus_message_read(reply, "ss", &text, &description);
      title = text != nullptr ? text : "";
    }
    sd_bus_message_unref(reply);
    return title;
  }
  void ReadPixmap(Seen& seen) {
    sd_bus_message* reply = nullptr;
    if (sd_bus_get_property(bus_, registered_.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                            "IconPixmap", nullptr, &reply, "a(iiay)") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "(iiay)") > 0 &&
        sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
      const void* bytes = nullptr;
      std::size_t size = 0;
      sd_bus_message_read(reply, "ii", &seen.pixmapWidth, &seen.pixmapHeight);
      sd_bus_message_read_array(reply, 'y', &bytes, &size);
      const auto* begin = static_cast<const std::uint8_t*>(bytes);
      seen.pixmap.assign(begin, begin + size);
    }
    sd_bus_message_unref(reply);
  }
  void Publish(const Seen& seen, std::optional<Seen>& slot) {
    const std::lock_guard lock(mutex_);
    slot = seen;
  }
  std::optional<Seen> Read(const std::optional<Seen>& slot) const {
    const std::lock_guard lock(mutex_);
    return slot;
  }

  sd_bus* bus_ = nullptr;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::string registered_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::optional<Seen> first_;
  std::optional<Seen> second_;
};

TEST_F(TrayTest, StatusNotifierItemRegistersServesItsPropertiesAndOpensTheMenu) {
  ASSERT_TRUE(session_.StartSessionBus());
  TestWatcher watcher;
  ASSERT_TRUE(watcher.ready());
  std::atomic<bool> readAgain{false};
  watcher.Start(readAgain);
  OpenDesktop();
  session_.MovePointer({400, 300});
  desktop_->AddTrayIcon(owner_, kTrayMessage, "Quonley :: Moxvale #2");

  ASSERT_TRUE(RunUntil(*desktop_, [&] { return watcher.first().has_value(); }));
  const TestWatcher::Seen seen = *watcher.first();
  EXPECT_EQ(seen.service, "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1");
  EXPECT_EQ(seen.id, "moxvale2");
  EXPECT_EQ(seen.tooltip, "Quonley :: Moxvale #2");
  ASSERT_EQ(seen.pixmapWidth, 16);
  ASSERT_EQ(seen.pixmapHeight, 16);
  ASSERT_EQ(seen.pixmap.size(), 16u * 16u * 4u);
  // ARGB in network byte order, not premultiplied: the half-transparent
  // blue corner reads back as full blue.
  EXPECT_EQ(std::vector<std::uint8_t>(seen.pixmap.begin(), seen.pixmap.begin() + 8),
            (std::vector<std::uint8_t>{128, 0, 0, 255, 255, 255, 0, 0}));

  desktop_->SetTrayTooltip("Moxvale #2 - \"Title\" by Author");
  readAgain = true;
  ASSERT_TRUE(RunUntil(*desktop_, [&] { return watcher.second().has_value(); }));
  EXPECT_EQ(watcher.second()->tooltip, "Moxvale #2 - \"Title\" by Author");

  ASSERT_TRUE(RunUntil(*desktop_, [&] { return ReceivedTray(TrayEvent::RightPress); }));
  CheckMenu();

  // Removing the icon takes the item's name off the bus.
  desktop_->RemoveTrayIcon();
  sd_bus* bus = nullptr;
  ASSERT_GE(sd_bus_open_user(&bus), 0);
  int owned = 1;
  sd_bus_message* reply = nullptr;
  ASSERT_GE(sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", nullptr, &reply, "s", seen.service.c_str()),
            0);
  sd_bus_message_read(reply, "b", &owned);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  EXPECT_EQ(owned, 0);
}

TEST_F(TrayTest, WatcherThatStartsLaterGetsTheItem) {
  ASSERT_TRUE(session_.StartSessionBus());
  OpenDesktop();
  desktop_->AddTrayIcon(owner_, kTrayMessage, "Quonley :: Moxvale #2");
  RunUntil(
      *desktop_, [] { return false; }, milliseconds(50));  // no host yet: no icon
  TestWatcher watcher;
  ASSERT_TRUE(watcher.ready());
  std::atomic<bool> readAgain{false};
  watcher.Start(readAgain);
  ASSERT_TRUE(RunUntil(*desktop_, [&] { return watcher.first().has_value(); }));
  EXPECT_EQ(watcher.first()->tooltip, "Quonley :: Moxvale #2");
}

TEST_F(TrayTest, IconMovesToTheXEmbedTrayWhenTheBusGoesAway) {
  ASSERT_TRUE(session_.StartSessionBus());
  const ::Window tray = StartXEmbedTray(false);
  // The watcher stays up: only the bus itself goes.
  TestWatcher watcher;
  ASSERT_TRUE(watcher.ready());
  std::atomic<bool> readAgain{false};
  watcher.Start(readAgain);
  OpenDesktop();
  desktop_->AddTrayIcon(owner_, kTrayMessage, "Quonley :: Moxvale #2");
  ASSERT_TRUE(RunUntil(*desktop_, [&] { return watcher.first().has_value(); }));
  EXPECT_FALSE(session_.WaitForEvent(tray, ClientMessage, milliseconds(50)));  // on the bus, not docked
  session_.KillSessionBus();
  const std::optional<XEvent> request = WaitForDockRequest(tray);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->xclient.data.l[1], 0);  // SYSTEM_TRAY_REQUEST_DOCK
}

// ---- XEmbed ----

TEST_F(TrayTest, XEmbedTrayThatStartsLaterGetsTheIconAndItsPresses) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/moxvale-test-bus", 1);
  OpenDesktop();
  desktop_->AddTrayIcon(owner_, kTrayMessage, "Quonley :: Moxvale #2");
  RunUntil(
      *desktop_, [] { return false; }, milliseconds(50));  // no tray: no icon, no error

  // A tray appears: it owns the selection and announces itself.
  Display* d = session_.display();
  const ::Window tray = StartXEmbedTray(true);
  const std::optional<XEvent> request = WaitForDockRequest(tray);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->xclient.message_type, XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False));
  EXPECT_EQ(request->xclient.data.l[1], 0);  // SYSTEM_TRAY_REQUEST_DOCK
  const auto icon = static_cast<::Window>(request->xclient.data.l[2]);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom info = XInternAtom(d, "_XEMBED_INFO", False);
  XGetWindowProperty(d, icon, info, 0, 2, False, info, &type, &format, &count, &after, &data);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(reinterpret_cast<long*>(data)[1], 1);  // XEMBED_MAPPED
  XFree(data);

  // Docked the way a tray does it: reparented and mapped.
  XReparentWindow(d, icon, tray, 8, 8);
  XMapWindow(d, icon);
  XSync(d, False);
  EXPECT_TRUE(RunUntil(*desktop_,
                       [&] {
                         return session_.ScreenPixel({575, 415}) == 0xFF0000;
                       }))
      << std::hex << session_.ScreenPixel({575, 415});
  // Hovering shows the tooltip below the pointer (its pale background);
  // leaving hides it.
  desktop_->SetTrayTooltip("Moxvale #2 - \"Title\" by Author");
  session_.MovePointer({575, 415});
  EXPECT_TRUE(RunUntil(*desktop_, [&] { return session_.ScreenPixel({575, 437}) == 0xFFFFE1; }));
  session_.MovePointer({300, 300});
  EXPECT_TRUE(RunUntil(*desktop_, [&] { return session_.ScreenPixel({575, 437}) != 0xFFFFE1; }));
  session_.Click({575, 415}, 1);
  ASSERT_TRUE(RunUntil(*desktop_, [&] { return ReceivedTray(TrayEvent::LeftPress); }));
  session_.Click({575, 415}, 3);
  ASSERT_TRUE(RunUntil(*desktop_, [&] { return ReceivedTray(TrayEvent::RightPress); }));
}

TEST_F(TrayTest, MenuOpensAboveLeftOfTheAnchorAndChoosesOnlyEnabledItems) {
  OpenDesktop();
  session_.MovePointer({400, 300});
  desktop_->Post(owner_, MakeMessage(kTrayMessage, static_cast<std::uint64_t>(TrayEvent::RightPress)));
  CheckMenu();
  // A press outside dismisses the menu without a command.
  messages_.clear();
  desktop_->Post(owner_, MakeMessage(kTrayMessage, static_cast<std::uint64_t>(TrayEvent::RightPress)));
  ASSERT_TRUE(RunUntil(*desktop_, [&] { return MenuBounds().has_value(); }));
  session_.Click({100, 100});
  EXPECT_TRUE(RunUntil(*desktop_, [&] { return !MenuBounds(); }));
  EXPECT_FALSE(Received(MessageId::Command, 0));
}

}  // namespace
}  // namespace moxvale::platform
