// The tray icon and its menu on a private X server: as a
// StatusNotifierItem on a private session bus, with the test watcher of
// tests/support, and docked in an XEmbed system tray that this test owns.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/x11/server_resources.h"
#include "platform/x11/x11_desktop.h"
#include "support/idle_media_control.h"
#include "support/status_notifier_watcher.h"
#include "support/x_session.h"

namespace moxvale::platform {
namespace {

using std::chrono::milliseconds;
using testing::BusNameHasOwner;
using testing::BusNameOwner;
using testing::RunUntil;
using testing::TestWatcher;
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
    owner_ = desktop_->windows()->CreateMessageWindow([this](WindowHandle window,
                                                             const Message& m) -> MessageResult {
      messages_.push_back(m);
      if (m.id == kTrayMessage && m.param == static_cast<std::uint64_t>(TrayEvent::RightPress)) {
        const std::vector<MenuItem> items{{"Close", 0, true}, {"About", 1, false}};
        desktop_->notificationArea()->ShowPopupMenu(window, desktop_->windows()->PointerPosition(), items);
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

  // Opens the menu at (400, 300) through `open`, checks where it sits,
  // presses the greyed item (nothing) and chooses "Close".
  void CheckMenu() {
    std::optional<Rect> menu;
    ASSERT_TRUE(RunUntil(*desktop_, [&] { return (menu = session_.PopupMenuBounds()).has_value(); }));
    EXPECT_EQ(menu->x + menu->width, 400);  // bottom right at the pointer
    EXPECT_EQ(menu->y + menu->height, 300);
    const Point about{menu->x + 20, menu->y + menu->height - 12};
    const Point close{menu->x + 20, menu->y + 12};
    session_.Click(about);
    RunUntil(
        *desktop_, [] { return false; }, milliseconds(150));
    EXPECT_TRUE(session_.PopupMenuBounds().has_value());  // a greyed item is not chosen
    session_.Click(close);
    ASSERT_TRUE(RunUntil(*desktop_, [&] { return Received(MessageId::Command, 0); }));
    EXPECT_FALSE(Received(MessageId::Command, 1));
    EXPECT_TRUE(RunUntil(*desktop_, [&] { return !session_.PopupMenuBounds(); }));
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

TEST_F(TrayTest, StatusNotifierItemRegistersServesItsPropertiesAndOpensTheMenu) {
  ASSERT_TRUE(session_.StartSessionBus());
  TestWatcher watcher;
  ASSERT_TRUE(watcher.ready());
  std::atomic<bool> readAgain{false};
  watcher.Start(readAgain);
  OpenDesktop();
  session_.MovePointer({400, 300});
  desktop_->notificationArea()->AddTrayIcon(owner_, kTrayMessage, "Quonley :: Moxvale #2");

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

  desktop_->notificationArea()->SetTrayTooltip("Moxvale #2 - \"Title\" by Author");
  readAgain = true;
  ASSERT_TRUE(RunUntil(*desktop_, [&] { return watcher.second().has_value(); }));
  EXPECT_EQ(watcher.second()->tooltip, "Moxvale #2 - \"Title\" by Author");

  ASSERT_TRUE(RunUntil(*desktop_, [&] { return ReceivedTray(TrayEvent::RightPress); }));
  CheckMenu();

  // Removing the icon takes the item's name off the bus.
  desktop_->notificationArea()->RemoveTrayIcon();
  EXPECT_EQ(BusNameHasOwner(seen.service), false);
}

TEST_F(TrayTest, WatcherThatStartsLaterGetsTheItem) {
  ASSERT_TRUE(session_.StartSessionBus());
  OpenDesktop();
  desktop_->notificationArea()->AddTrayIcon(owner_, kTrayMessage, "Quonley :: Moxvale #2");
  RunUntil(
      *desktop_, [] { return false; }, milliseconds(50));  // no host yet: no icon
  TestWatcher watcher;
  ASSERT_TRUE(watcher.ready());
  std::atomic<bool> readAgain{false};
  watcher.Start(readAgain);
  ASSERT_TRUE(RunUntil(*desktop_, [&] { return watcher.first().has_value(); }));
  EXPECT_EQ(watcher.first()->tooltip, "Quonley :: Moxvale #2");
}

// The tray item and the media controls are served on the loop's one
// session-bus connection; when the bus goes, both go with it, and the
// media controls' later calls do nothing.
TEST_F(TrayTest, TheItemAndTheMediaControlsShareOneConnectionAndGoWithIt) {
  ASSERT_TRUE(session_.StartSessionBus());
  TestWatcher watcher;
  ASSERT_TRUE(watcher.ready());
  std::atomic<bool> readAgain{false};
  watcher.Start(readAgain);
  OpenDesktop();
  MediaControls* media = desktop_->mediaControls();
  ASSERT_NE(media, nullptr);
  testing::IdleMediaControl control(PlaybackState::Paused, /*canRaise=*/true);
  media->PublishMediaControl(control, RedIcon());
  desktop_->notificationArea()->AddTrayIcon(owner_, kTrayMessage, "Quonley :: Moxvale #2");
  ASSERT_TRUE(RunUntil(*desktop_, [&] { return watcher.first().has_value(); }));
  std::optional<std::string> mediaOwner;
  ASSERT_TRUE(RunUntil(
      *desktop_, [&] { return (mediaOwner = BusNameOwner("org.mpris.MediaPlayer2.moxvale2")).has_value(); }));
  EXPECT_EQ(BusNameOwner(watcher.first()->service), mediaOwner);

  const ::Window tray = StartXEmbedTray(false);
  session_.KillSessionBus();
  ASSERT_TRUE(WaitForDockRequest(tray));  // the loop saw the bus go
  media->MediaControlChanged();
  media->MediaControlSeeked(Microseconds(1'000'000));
  media->WithdrawMediaControl();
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
  desktop_->notificationArea()->AddTrayIcon(owner_, kTrayMessage, "Quonley :: Moxvale #2");
  ASSERT_TRUE(RunUntil(*desktop_, [&] { return watcher.first().has_value(); }));
  EXPECT_FALSE(session_.WaitForEvent(tray, ClientMessage, milliseconds(50)));  // on the bus, not docked
  session_.KillSessionBus();
  const std::optional<XEvent> request = WaitForDockRequest(tray);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->xclient.data.l[1], 0);  // SYSTEM_TRAY_REQUEST_DOCK
}

// A session bus that accepts the connection and never answers (stopped)
// neither holds up adding the icon nor keeps it from the XEmbed tray: the
// question whether a watcher runs goes unanswered for its time limit, and
// the icon docks. Removing it and closing the desktop do not wait either.
TEST_F(TrayTest, AStoppedBusHoldsNothingUpAndTheIconDocksAfterTheTimeLimit) {
  ASSERT_TRUE(session_.StartSessionBus());
  const ::Window tray = StartXEmbedTray(false);
  ASSERT_EQ(kill(session_.busPid(), SIGSTOP), 0);
  OpenDesktop();
  const auto start = std::chrono::steady_clock::now();
  desktop_->notificationArea()->AddTrayIcon(owner_, kTrayMessage, "Quonley :: Moxvale #2");
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(100));
  const std::optional<XEvent> request = WaitForDockRequest(tray);
  const auto docked = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(request);
  EXPECT_EQ(request->xclient.data.l[1], 0);  // SYSTEM_TRAY_REQUEST_DOCK
  EXPECT_GE(docked, milliseconds(900));
  EXPECT_LT(docked, milliseconds(3000));
  const auto closing = std::chrono::steady_clock::now();
  desktop_->notificationArea()->RemoveTrayIcon();
  desktop_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, milliseconds(1000));
  kill(session_.busPid(), SIGCONT);
}

// ---- XEmbed ----

TEST_F(TrayTest, XEmbedTrayThatStartsLaterGetsTheIconAndItsPresses) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/moxvale-test-bus", 1);
  OpenDesktop();
  desktop_->notificationArea()->AddTrayIcon(owner_, kTrayMessage, "Quonley :: Moxvale #2");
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
  unsigned char* answer = nullptr;
  const Atom info = XInternAtom(d, "_XEMBED_INFO", False);
  XGetWindowProperty(d, icon, info, 0, 2, False, info, &type, &format, &count, &after, &answer);
  const x11::XPtr<unsigned char> data(answer);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(reinterpret_cast<const long*>(data.get())[1], 1);  // XEMBED_MAPPED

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
  desktop_->notificationArea()->SetTrayTooltip("Moxvale #2 - \"Title\" by Author");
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
  desktop_->loop()->Post(owner_, Message(kTrayMessage, static_cast<std::uint64_t>(TrayEvent::RightPress)));
  CheckMenu();
  // A press outside dismisses the menu without a command.
  messages_.clear();
  desktop_->loop()->Post(owner_, Message(kTrayMessage, static_cast<std::uint64_t>(TrayEvent::RightPress)));
  ASSERT_TRUE(RunUntil(*desktop_, [&] { return session_.PopupMenuBounds().has_value(); }));
  session_.Click({100, 100});
  EXPECT_TRUE(RunUntil(*desktop_, [&] { return !session_.PopupMenuBounds(); }));
  EXPECT_FALSE(Received(MessageId::Command, 0));
}

}  // namespace
}  // namespace moxvale::platform
