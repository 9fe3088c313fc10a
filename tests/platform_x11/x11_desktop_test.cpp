// The X11 desktop on a private Xvfb server: the loop, windows with per-pixel
// alpha under a compositing manager and without one, clicks through
// transparent pixels, caption moves, drag detection, the keyboard lights
// and the fatal message.

// GoogleTest before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <sys/shm.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/x11/keyboard_lights.h"
#include "platform/x11/picture.h"
#include "platform/x11/pixels.h"
#include "platform/x11/server_resources.h"
#include "platform/x11/x11_desktop.h"
#include "support/x_session.h"

namespace moxvale::platform {
namespace {

using std::chrono::milliseconds;
using testing::IndicatorProbe;
using testing::RunUntil;
using testing::XSession;

constexpr std::uint32_t kBlue = 0x0000FF;

// Channels within `tolerance` of each other.
bool Near(std::uint32_t actual, std::uint32_t expected, int tolerance = 2) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((actual >> shift) & 0xFF);
    const int e = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - e) > tolerance) {
      return false;
    }
  }
  return true;
}

// A 100 x 60 picture: the left third opaque red, the middle third green at
// half alpha (premultiplied), the right third fully transparent.
gfx::Bitmap ThreePartPicture() {
  gfx::Bitmap picture(90, 60);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < 60; ++x) {
      picture.at(x, y) = x < 30 ? gfx::Argb(255, 255, 0, 0) : gfx::Argb(128, 0, 128, 0);
    }
  }
  return picture;
}

// An opaque pattern that differs from pixel to pixel, shifted by `seed`
// inside `box` (all of the picture when empty).
void Paint(gfx::Bitmap& picture, std::uint32_t seed, Rect box = {}) {
  if (box.Empty()) {
    box = {0, 0, picture.width(), picture.height()};
  }
  for (int y = box.y; y < box.bottom(); ++y) {
    for (int x = box.x; x < box.right(); ++x) {
      const auto ux = static_cast<std::uint32_t>(x);
      const auto uy = static_cast<std::uint32_t>(y);
      picture.at(x, y) = gfx::Argb(255, (ux * 7 + seed) & 0xFF, (uy * 5 + seed) & 0xFF, (ux + uy) & 0xFF);
    }
  }
}

class X11DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session_.ok()) {
      GTEST_SKIP() << "Xvfb could not start";
    }
  }
  std::unique_ptr<Desktop> Open() {
    X11DesktopOptions options;
    options.displayName = session_.name();
    return OpenX11Desktop(std::move(options));
  }
  // A window procedure that records its messages and answers hit tests
  // with `zone`.
  WindowProcedure Recorder(std::vector<Message>& messages, HitZone zone = HitZone::Control) {
    return [&messages, zone](WindowHandle, const Message& message) -> MessageResult {
      messages.push_back(message);
      return message.id == MessageId::HitTest ? static_cast<MessageResult>(zone) : 0;
    };
  }
  // A window opened with `options`, shown, with the three-part picture
  // presented in it.
  static WindowHandle ShowPicture(Desktop& desktop, const WindowOptions& options, WindowProcedure procedure) {
    const WindowHandle window = desktop.windows()->OpenWindow(options, std::move(procedure));
    desktop.windows()->Show(window);
    desktop.windows()->Present(window, ThreePartPicture(), 255);
    return window;
  }
  // A shown 200 x 150 window titled `title` presenting a picture the
  // desktop made at `scale`, painted with shade 0, once it is on the server.
  struct ShownPicture {
    WindowHandle window;
    std::shared_ptr<gfx::Bitmap> picture;
    ::Window xid = 0;
  };
  ShownPicture ShowDesktopPicture(Desktop& desktop, const std::string& title, int scale = 1) {
    ShownPicture shown;
    shown.window = desktop.windows()->OpenWindow({title, {10, 10, 200, 150}}, Recorder(messages_));
    shown.picture = desktop.windows()->NewPicture(200, 150, scale);
    EXPECT_TRUE(std::ranges::all_of(shown.picture->pixels(), [](std::uint32_t p) { return p == 0; }))
        << "a new picture is transparent";
    Paint(*shown.picture, 0);
    desktop.windows()->Show(shown.window);
    desktop.windows()->Present(shown.window, *shown.picture, 255);
    EXPECT_TRUE(RunUntil(desktop, [&] { return (shown.xid = session_.FindWindow(title)) != 0; }));
    return shown;
  }
  // Whether the window's own pixels come to be `expected`.
  bool ComesToShow(Desktop& desktop, ::Window xid, std::span<const std::uint32_t> expected) {
    return RunUntil(desktop, [&] {
      return std::ranges::equal(session_.WindowPixels(xid, {0, 0, 200, 150}), expected);
    });
  }
  // A shown window whose presses start drag detection; the answers are
  // recorded in order.
  static void OpenDragWindow(Desktop& desktop, std::vector<Message>& messages, std::vector<bool>& answers) {
    ShowPicture(desktop, {"detect", {0, 0, 90, 60}}, [&](WindowHandle w, const Message& m) -> MessageResult {
      messages.push_back(m);
      if (m.id == MessageId::LeftPress) {
        desktop.windows()->DetectDrag(w, desktop.windows()->WindowToScreen(w, m.WindowPoint()),
                                      [&](bool dragged) { answers.push_back(dragged); });
      }
      return desktop.windows()->HandleByDefault(w, m);
    });
    Settle(desktop);
  }
  // Lets the desktop handle what the server has for it.
  static void Settle(Desktop& desktop, milliseconds time = milliseconds(100)) {
    RunUntil(
        desktop, [] { return false; }, time);
  }
  static int Count(const std::vector<Message>& messages, MessageId id) {
    return static_cast<int>(std::ranges::count_if(messages, [id](const Message& m) { return m.id == id; }));
  }

  XSession session_;
  std::vector<Message> messages_;  // outlives the desktops, whose windows record to the end
};

TEST_F(X11DesktopTest, FactoryAnswersNullWithoutADisplay) {
  X11DesktopOptions options;
  options.displayName = ":9999";
  EXPECT_EQ(OpenX11Desktop(options), nullptr);
  EXPECT_NE(Open(), nullptr);
}

// A turn that no X input woke does not read the connection; what a round
// trip inside a turn read from it is still handled at once, not when the
// next input arrives. Here a timer's turn asks for the pointer while a
// motion event for the window is on its way; nothing else happens until
// the guard ends the loop.
TEST_F(X11DesktopTest, EventsReadDuringATurnAreHandledWithoutFurtherInput) {
  const auto desktop = Open();
  const WindowHandle window = ShowPicture(
      *desktop, {"quiet", {0, 0, 90, 60}}, [&](WindowHandle w, const Message& m) -> MessageResult {
        if (m.id == MessageId::PointerMove) {
          desktop->loop()->Quit(0);
        }
        return m.id == MessageId::HitTest ? static_cast<MessageResult>(HitZone::Control)
                                          : desktop->windows()->HandleByDefault(w, m);
      });
  Settle(*desktop);
  desktop->loop()->StartThreadTimer(milliseconds(5), [&](ThreadTimerId id) {
    desktop->loop()->StopThreadTimer(id);
    session_.MovePointer({30, 30});
    desktop->windows()->PointerPosition();
  });
  const ThreadTimerId guard =
      desktop->loop()->StartThreadTimer(milliseconds(2000), [&](ThreadTimerId) { desktop->loop()->Quit(1); });
  const Milliseconds start = desktop->loop()->Now();
  EXPECT_EQ(desktop->loop()->Run(), 0);
  EXPECT_LT(desktop->loop()->Now() - start, milliseconds(1000));
  desktop->loop()->StopThreadTimer(guard);
  desktop->windows()->Destroy(window);
}

TEST_F(X11DesktopTest, TimersTickReplaceAndEndWithTheirWindow) {
  std::vector<Message> messages;  // outlives the desktop, whose windows record to the end
  const auto desktop = Open();
  const WindowHandle window = desktop->windows()->CreateMessageWindow(Recorder(messages));
  desktop->loop()->StartTimer(window, 5, milliseconds(10));
  desktop->loop()->StartTimer(window, 5, milliseconds(1000));  // replaces the 10 ms period
  desktop->loop()->StartTimer(window, 6, milliseconds(15));
  const Milliseconds start = desktop->loop()->Now();
  ASSERT_TRUE(RunUntil(*desktop, [&] { return Count(messages, MessageId::Timer) >= 3; }));
  EXPECT_GE(desktop->loop()->Now() - start, milliseconds(45));
  EXPECT_TRUE(std::ranges::all_of(messages, [](const Message& m) { return m.param == 6; }));

  desktop->windows()->Destroy(window);
  EXPECT_FALSE(desktop->windows()->Exists(window));
  EXPECT_EQ(messages.back().id, MessageId::Destroy);
  const std::size_t count = messages.size();
  int ticks = 0;
  desktop->loop()->StartThreadTimer(milliseconds(5), [&](ThreadTimerId) { ++ticks; });
  RunUntil(*desktop, [&] { return ticks >= 8; });
  EXPECT_EQ(messages.size(), count);                        // no tick after the destroy
  desktop->loop()->StartTimer(window, 1, milliseconds(1));  // a destroyed window starts nothing
  EXPECT_EQ(desktop->loop()->Send(window, Message(MessageId::FirstPrivate)), 0);
}

TEST_F(X11DesktopTest, PostsFromOtherThreadsWakeTheLoopAndSendRunsAtOnce) {
  std::vector<Message> messages;  // outlives the desktop, whose windows record to the end
  const auto desktop = Open();
  const WindowHandle window = desktop->windows()->CreateMessageWindow(Recorder(messages));
  const WindowHandle gone = desktop->windows()->CreateMessageWindow(Recorder(messages));
  desktop->windows()->Destroy(gone);
  messages.clear();
  int payload = 42;
  desktop->loop()->Send(window, Message::Carrying(MessageId::FirstPrivate, payload));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Payload<int>(), &payload);
  EXPECT_EQ(messages[0].Payload<long>(), nullptr);  // typed: another type reads nothing

  // No timer runs: only the posts can wake the loop.
  messages.clear();
  const WindowHandle closer =
      desktop->windows()->CreateMessageWindow([&](WindowHandle, const Message&) -> MessageResult {
        desktop->loop()->Quit(7);
        return 0;
      });
  std::thread poster([&] {
    for (std::uint64_t i = 0; i < 100; ++i) {
      desktop->loop()->Post(gone, Message(MessageId::FirstPrivate, 999));  // dropped
      Message posted = Message::Carrying(MessageId::FirstPrivate, payload);
      posted.param = i;
      desktop->loop()->Post(window, posted);
    }
    desktop->loop()->Post(window, Message(MessageId::Close));
    desktop->loop()->Post(closer, Message(MessageId::FirstPrivate));
  });
  EXPECT_EQ(desktop->loop()->Run(), 7);
  poster.join();
  ASSERT_EQ(messages.size(), 101u);
  for (std::uint64_t i = 0; i < 100; ++i) {
    EXPECT_EQ(messages[i].param, i);
    EXPECT_EQ(messages[i].Payload<int>(), nullptr);  // posted messages carry no pointer
  }
  EXPECT_EQ(messages[100].id, MessageId::Close);
}

// The segment behind a shared picture lives exactly as long as its
// owner: mapped here and by the server while held, marked for removal from
// the start, and gone from the system once the owner lets go (a missed
// detach on either side would keep it alive).
TEST_F(X11DesktopTest, ASharedSegmentIsGoneFromTheSystemWhenItsOwnerLetsGo) {
  Display* d = session_.display();
  if (!XShmQueryExtension(d)) {
    GTEST_SKIP() << "the server has no MIT-SHM";
  }
  int id = -1;
  {
    x11::SharedSegment segment;
    ASSERT_TRUE(segment.Attach(d, 64 * 64 * 4));
    id = segment.info()->shmid;
    shmid_ds state{};
    ASSERT_EQ(shmctl(id, IPC_STAT, &state), 0);
    EXPECT_EQ(state.shm_nattch, 2u);                // this process and the server
    EXPECT_NE(state.shm_perm.mode & SHM_DEST, 0u);  // removed with its last mapping
  }
  shmid_ds state{};
  EXPECT_EQ(shmctl(id, IPC_STAT, &state), -1);
}

TEST_F(X11DesktopTest, ShowAndHideAnnounceTheChangeFirstAndOnlyOnChange) {
  const auto desktop = Open();
  std::vector<bool> shownDuringMessage;
  std::vector<std::uint64_t> params;
  WindowHandle window;
  window = desktop->windows()->OpenWindow({"t", {10, 10, 50, 50}},
                                          [&](WindowHandle w, const Message& m) -> MessageResult {
                                            if (m.id == MessageId::ShowChanged) {
                                              params.push_back(m.param);
                                              shownDuringMessage.push_back(desktop->windows()->IsShown(w));
                                            }
                                            return desktop->windows()->HandleByDefault(w, m);
                                          });
  desktop->windows()->Show(window);
  desktop->windows()->Show(window);
  desktop->windows()->Hide(window);
  desktop->windows()->Hide(window);
  EXPECT_EQ(params, (std::vector<std::uint64_t>{1, 0}));
  EXPECT_EQ(shownDuringMessage, (std::vector<bool>{false, true}));  // sent before the change
  EXPECT_FALSE(desktop->windows()->IsShown(window));
  desktop->loop()->Send(window, Message(MessageId::Close));  // by default: destroyed
  EXPECT_FALSE(desktop->windows()->Exists(window));
  EXPECT_EQ(desktop->windows()->Bounds(window), Rect{});
}

TEST_F(X11DesktopTest, WindowIsUndecoratedOffTheTaskbarAndNamed) {
  std::vector<Message> messages;  // outlives the desktop, whose windows record to the end
  const auto desktop = Open();
  const WindowHandle window =
      desktop->windows()->OpenWindow({"Quonley :: Moxvale #2", {5, 5, 20, 20}}, Recorder(messages));
  desktop->windows()->Show(window);
  Display* d = session_.display();
  ::Window found = 0;
  RunUntil(*desktop, [&] { return (found = session_.FindWindow("Quonley :: Moxvale #2")) != 0; });
  ASSERT_NE(found, 0u);
  XWindowAttributes attributes;
  XGetWindowAttributes(d, found, &attributes);
  EXPECT_EQ(attributes.depth, 32);
  const auto atomsOf = [&](const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0;
    unsigned long after = 0;
    unsigned char* answer = nullptr;
    std::vector<std::string> names;
    XGetWindowProperty(d, found, XInternAtom(d, property, False), 0, 64, False, AnyPropertyType, &type,
                       &format, &n, &after, &answer);
    const x11::XPtr<unsigned char> data(answer);
    for (unsigned long i = 0; i < n && format == 32; ++i) {
      const x11::XPtr<char> atomName(XGetAtomName(d, reinterpret_cast<const Atom*>(data.get())[i]));
      names.emplace_back(atomName.get());
    }
    return names;
  };
  EXPECT_EQ(atomsOf("_NET_WM_STATE"),
            (std::vector<std::string>{"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}));
  EXPECT_EQ(atomsOf("_NET_WM_WINDOW_TYPE"), (std::vector<std::string>{"_NET_WM_WINDOW_TYPE_UTILITY"}));
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(d, found, &hint));
  const x11::XPtr<char> name(hint.res_name);
  const x11::XPtr<char> className(hint.res_class);
  EXPECT_STREQ(name.get(), "moxvale2");
}

TEST_F(X11DesktopTest, PerPixelAlphaIsCompositedOverTheDesktop) {
  ASSERT_TRUE(session_.StartCompositor());
  session_.OpaqueWindow({0, 0, 300, 200}, kBlue);
  std::vector<Message> messages;  // outlives the desktop, whose windows record to the end
  const auto desktop = Open();
  const WindowHandle window = ShowPicture(*desktop, {"alpha", {20, 20, 90, 60}}, Recorder(messages));
  // Red over blue stays red; half green over blue is blended; transparent
  // shows the blue below.
  const auto composited = [&] {
    return Near(session_.ScreenPixel({30, 40}), 0xFF0000) && Near(session_.ScreenPixel({70, 40}), 0x00807F) &&
           Near(session_.ScreenPixel({100, 40}), kBlue);
  };
  EXPECT_TRUE(RunUntil(*desktop, composited));

  // The constant alpha scales the whole window: red at 128 over blue.
  desktop->windows()->Present(window, ThreePartPicture(), 128);
  EXPECT_TRUE(RunUntil(*desktop,
                       [&] {
                         return Near(session_.ScreenPixel({30, 40}), 0x80007F);
                       }))
      << std::hex << session_.ScreenPixel({30, 40});
  EXPECT_EQ(desktop->windows()->Bounds(window), (Rect{20, 20, 90, 60}));
}

TEST_F(X11DesktopTest, WithoutACompositorTransparentPixelsAreCutAway) {
  session_.OpaqueWindow({0, 0, 300, 200}, kBlue);
  std::vector<Message> messages;  // outlives the desktop, whose windows record to the end
  const auto desktop = Open();
  ShowPicture(*desktop, {"shaped", {20, 20, 90, 60}}, Recorder(messages));
  EXPECT_TRUE(RunUntil(
      *desktop,
      [&] {
        return Near(session_.ScreenPixel({30, 40}), 0xFF0000) && Near(session_.ScreenPixel({100, 40}), kBlue);
      }))
      << std::hex << session_.ScreenPixel({100, 40});
}

// Presents send only the damaged boxes, keep the shapes right for them
// without a compositor, and send nothing while the window is hidden;
// showing it puts the whole picture.
TEST_F(X11DesktopTest, PresentsSendOnlyTheDamageAndNothingWhileHidden) {
  session_.OpaqueWindow({0, 0, 300, 200}, kBlue);
  std::vector<Message> messages;  // outlives the desktop, whose windows record to the end
  X11DesktopOptions options;
  options.displayName = session_.name();
  options.statistics = std::make_shared<PresentStatistics>();
  const PresentStatistics& stats = *options.statistics;
  const auto desktop = OpenX11Desktop(std::move(options));
  const WindowHandle window =
      desktop->windows()->OpenWindow({"economy", {20, 20, 90, 60}}, Recorder(messages));
  desktop->windows()->Show(window);
  gfx::Bitmap picture = ThreePartPicture();
  desktop->windows()->Present(window, picture, 255);
  EXPECT_EQ(stats.puts, 1u);
  EXPECT_EQ(stats.pixelsPut, 90u * 60u);

  // A white square on the red, and opaque white where the window was
  // transparent (the shape must grow to show it).
  for (int y = 5; y < 15; ++y) {
    for (int x = 5; x < 15; ++x) {
      picture.at(x, y) = gfx::Argb(255, 255, 255, 255);
      picture.at(x + 65, y) = gfx::Argb(255, 255, 255, 255);
    }
  }
  desktop->windows()->Present(window, picture, 255, {5, 5, 75, 10});
  EXPECT_EQ(stats.puts, 2u);
  EXPECT_EQ(stats.pixelsPut, 90u * 60u + 75u * 10u);
  EXPECT_TRUE(RunUntil(*desktop,
                       [&] {
                         return Near(session_.ScreenPixel({30, 30}), 0xFFFFFF) &&
                                Near(session_.ScreenPixel({90, 30}), 0xFFFFFF) &&
                                Near(session_.ScreenPixel({100, 50}), kBlue);
                       }))
      << std::hex << session_.ScreenPixel({90, 30});

  desktop->windows()->Hide(window);
  picture.at(40, 40) = gfx::Argb(255, 255, 255, 255);
  desktop->windows()->Present(window, picture, 255, {40, 40, 1, 1});
  EXPECT_EQ(stats.hidden, 1u);
  EXPECT_EQ(stats.puts, 2u);
  desktop->windows()->Show(window);
  EXPECT_TRUE(RunUntil(*desktop,
                       [&] {
                         return Near(session_.ScreenPixel({60, 60}), 0xFFFFFF);
                       }))
      << std::hex << session_.ScreenPixel({60, 60});
}

// The pictures the desktop makes are the ones it puts: through MIT-SHM
// where the server offers it, else from plain memory; small damaged areas
// are copied into the request, large ones read from the picture, and a
// bitmap the desktop did not make goes on screen all the same.
TEST_F(X11DesktopTest, TheDesktopsPicturesReachTheWindowAsTheyAreWithOrWithoutSharedMemory) {
  const bool serverShares = XShmQueryExtension(session_.display()) != False;
  for (const bool useShared : {true, false}) {
    SCOPED_TRACE(useShared ? "shared memory" : "plain memory");
    X11DesktopOptions options;
    options.displayName = session_.name();
    options.useSharedMemory = useShared;
    const auto desktop = OpenX11Desktop(std::move(options));
    const ShownPicture shown = ShowDesktopPicture(*desktop, useShared ? "shared" : "plain", 2);
    const WindowHandle window = shown.window;
    const std::shared_ptr<gfx::Bitmap>& picture = shown.picture;
    const ::Window xid = shown.xid;
    ASSERT_NE(xid, 0u);
    ASSERT_EQ(picture->width(), 200);
    EXPECT_EQ(picture->scale(), 2);
    const auto* memory = dynamic_cast<const x11::Picture*>(picture->memory().get());
    ASSERT_NE(memory, nullptr) << "the pixels live in the desktop's memory";
    EXPECT_EQ(memory->shared(), useShared && serverShares);
    const auto onWindow = [&](const gfx::Bitmap& expected) {
      return ComesToShow(*desktop, xid, expected.pixels());
    };
    EXPECT_TRUE(onWindow(*picture));

    const std::array<Rect, 2> areas{Rect{5, 5, 10, 10}, Rect{40, 20, 150, 120}};
    for (const Rect& area : areas) {
      Paint(*picture, 77, area);
    }
    desktop->windows()->Present(window, *picture, 255, areas);
    EXPECT_TRUE(onWindow(*picture));

    gfx::Bitmap plain = *picture;
    Paint(plain, 150, {0, 0, 200, 30});
    desktop->windows()->Present(window, plain, 255, Rect{0, 0, 200, 30});
    EXPECT_TRUE(onWindow(plain));
  }
}

// A shared put has been read by the server when the present returns: what
// is drawn into the picture right after it does not show until presented.
TEST_F(X11DesktopTest, DrawingRightAfterASharedPutDoesNotReachTheScreenWithIt) {
  if (!XShmQueryExtension(session_.display())) {
    GTEST_SKIP() << "the server has no MIT-SHM";
  }
  const auto desktop = Open();
  const ShownPicture shown = ShowDesktopPicture(*desktop, "tearing");
  const WindowHandle window = shown.window;
  const std::shared_ptr<gfx::Bitmap>& picture = shown.picture;
  ASSERT_TRUE(shown.xid != 0 && ComesToShow(*desktop, shown.xid, picture->pixels()));

  Paint(*picture, 40);
  const gfx::Bitmap presented = *picture;
  desktop->windows()->Present(window, *picture, 255);  // 200 x 150: through shared memory
  Paint(*picture, 90);                                 // the next frame, drawn at once
  Settle(*desktop);                                    // the loop flushes what it holds
  EXPECT_TRUE(std::ranges::equal(session_.WindowPixels(shown.xid, {0, 0, 200, 150}), presented.pixels()));
}

// A fade puts the picture scaled by each step's alpha and then the picture
// itself again; presents while hidden put nothing, and showing the window
// puts the picture as it is then.
TEST_F(X11DesktopTest, FadeStepsAndTheShowAfterHiddenPresentsPutTheRightPixels) {
  X11DesktopOptions options;
  options.displayName = session_.name();
  options.statistics = std::make_shared<PresentStatistics>();
  const PresentStatistics& stats = *options.statistics;
  const auto desktop = OpenX11Desktop(std::move(options));
  const ShownPicture shown = ShowDesktopPicture(*desktop, "fading");
  const WindowHandle window = shown.window;
  const std::shared_ptr<gfx::Bitmap>& picture = shown.picture;
  const auto onWindow = [&](std::span<const std::uint32_t> expected) {
    return ComesToShow(*desktop, shown.xid, expected);
  };
  ASSERT_TRUE(shown.xid != 0 && onWindow(picture->pixels()));

  for (const std::uint8_t alpha : {191, 64}) {
    std::vector<std::uint32_t> faded(picture->pixels().size());
    x11::ScaleByConstantAlpha(picture->pixels(), faded, alpha);
    desktop->windows()->Present(window, *picture, alpha);
    EXPECT_TRUE(onWindow(faded)) << "alpha " << int{alpha};
  }
  desktop->windows()->Present(window, *picture, 255, Rect{0, 0, 1, 1});
  EXPECT_TRUE(onWindow(picture->pixels())) << "the whole picture again after the fade";

  desktop->windows()->Hide(window);
  const std::uint64_t puts = stats.puts;
  Paint(*picture, 120, {30, 30, 20, 20});
  desktop->windows()->Present(window, *picture, 255, Rect{30, 30, 20, 20});
  EXPECT_EQ(stats.puts, puts);
  EXPECT_EQ(stats.hidden, 1u);
  desktop->windows()->Show(window);
  EXPECT_TRUE(onWindow(picture->pixels()));
}

TEST_F(X11DesktopTest, ClicksPassThroughTransparentPixels) {
  const ::Window below = session_.OpaqueWindow({0, 0, 300, 200}, kBlue, ButtonPressMask);
  std::vector<Message> messages;  // outlives the desktop, whose windows record to the end
  const auto desktop = Open();
  ShowPicture(*desktop, {"click", {20, 20, 90, 60}}, Recorder(messages));
  Settle(*desktop);

  session_.Click({100, 40});  // transparent: the window below gets it
  EXPECT_TRUE(session_.WaitForEvent(below, ButtonPress, milliseconds(2000)));
  session_.Click({25, 30});  // opaque: ours
  ASSERT_TRUE(RunUntil(*desktop, [&] { return Count(messages, MessageId::LeftRelease) == 1; }));
  const auto press =
      std::ranges::find_if(messages, [](const Message& m) { return m.id == MessageId::LeftPress; });
  ASSERT_NE(press, messages.end());
  EXPECT_EQ(press->WindowPoint(), (Point{5, 10}));
  const auto hit =
      std::ranges::find_if(messages, [](const Message& m) { return m.id == MessageId::HitTest; });
  ASSERT_NE(hit, messages.end());
  EXPECT_EQ(hit->ScreenPoint(), (Point{25, 30}));
  EXPECT_FALSE(session_.WaitForEvent(below, ButtonPress, milliseconds(50)));
}

TEST_F(X11DesktopTest, CaptionDragMovesTheWindowWithoutAWindowManager) {
  std::vector<Message> messages;  // outlives the desktop, whose windows record to the end
  const auto desktop = Open();
  const WindowHandle window =
      ShowPicture(*desktop, {"drag", {20, 20, 90, 60}}, Recorder(messages, HitZone::Caption));
  Settle(*desktop);
  session_.MovePointer({30, 30});
  session_.Button(1, true);
  Settle(*desktop, milliseconds(50));
  session_.MovePointer({60, 50});
  session_.MovePointer({110, 90});
  ASSERT_TRUE(RunUntil(*desktop, [&] { return desktop->windows()->Bounds(window).x == 100; }));
  session_.Button(1, false);
  Settle(*desktop, milliseconds(50));
  EXPECT_EQ(desktop->windows()->Bounds(window), (Rect{100, 80, 90, 60}));
  EXPECT_EQ(Count(messages, MessageId::LeftPress), 0);  // a caption press is no pointer message
  // The move's grab ended with the release: another client can grab.
  EXPECT_EQ(XGrabPointer(session_.display(), DefaultRootWindow(session_.display()), False, 0, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime),
            GrabSuccess);
  XUngrabPointer(session_.display(), CurrentTime);
}

TEST_F(X11DesktopTest, CaptionPressHandsTheMoveToAWindowManagerThatOffersIt) {
  // Play the window manager: announce _NET_WM_MOVERESIZE and
  // _NET_ACTIVE_WINDOW, and take the root's redirected client messages.
  Display* d = session_.display();
  const ::Window root = DefaultRootWindow(d);
  const ::Window check = session_.OpaqueWindow({0, 0, 1, 1}, 0);
  XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&check), 1);
  const Atom moveResize = XInternAtom(d, "_NET_WM_MOVERESIZE", False);
  const Atom activeWindow = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  const std::array<Atom, 2> supported{moveResize, activeWindow};
  XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(supported.data()), supported.size());
  XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(d, False);

  std::vector<Message> messages;
  const auto desktop = Open();
  ShowPicture(*desktop, {"managed", {20, 20, 90, 60}}, Recorder(messages, HitZone::Caption));
  // The map request comes to us now: map it as a manager would.
  const auto mapRequest = session_.WaitForEvent(root, MapRequest, milliseconds(2000));
  ASSERT_TRUE(mapRequest);
  const ::Window xid = mapRequest->xmaprequest.window;
  XMapWindow(d, xid);
  XSync(d, False);
  Settle(*desktop);

  session_.MovePointer({30, 30});
  session_.Button(1, true);
  std::vector<XClientMessageEvent> requests;
  ASSERT_TRUE(RunUntil(*desktop, [&] {
    XEvent event;
    while (XCheckTypedEvent(d, ClientMessage, &event)) {
      requests.push_back(event.xclient);
    }
    return std::ranges::any_of(requests, [&](const auto& r) { return r.message_type == moveResize; });
  }));
  const auto move =
      std::ranges::find_if(requests, [&](const auto& r) { return r.message_type == moveResize; });
  EXPECT_EQ(move->window, xid);
  EXPECT_EQ(std::vector<long>(move->data.l, move->data.l + 5), (std::vector<long>{30, 30, 8, 1, 1}));
  // Raised and activated through the manager first.
  EXPECT_TRUE(std::ranges::any_of(requests, [&](const auto& r) { return r.message_type == activeWindow; }));
  // The press's grab was given up, so the manager can take the pointer.
  EXPECT_EQ(XGrabPointer(d, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
            GrabSuccess);
  XUngrabPointer(d, CurrentTime);
  session_.Button(1, false);
}

TEST_F(X11DesktopTest, BoundingShapeGoesWhenACompositorStarts) {
  std::vector<Message> messages;
  const auto desktop = Open();
  ShowPicture(*desktop, {"reshaped", {20, 20, 90, 60}}, Recorder(messages));
  ::Window xid = 0;
  ASSERT_TRUE(RunUntil(*desktop, [&] { return (xid = session_.FindWindow("reshaped")) != 0; }));
  const auto boundingShaped = [&] {
    Bool bounding = False;
    Bool clip = False;
    int x = 0;
    int y = 0;
    unsigned w = 0;
    unsigned h = 0;
    XShapeQueryExtents(session_.display(), xid, &bounding, &x, &y, &w, &h, &clip, &x, &y, &w, &h);
    return bounding != False;
  };
  EXPECT_TRUE(RunUntil(*desktop, boundingShaped));
  ASSERT_TRUE(session_.StartCompositor());
  EXPECT_TRUE(RunUntil(*desktop, [&] { return !boundingShaped(); }));
}

// Makes the test connection an XSETTINGS manager saying
// Net/DndDragThreshold = `threshold`, in the protocol's little-endian blob:
// header, then one integer setting.
void PublishDragThreshold(Display* d, ::Window manager, unsigned char threshold) {
  std::vector<unsigned char> blob{0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 20, 0};
  const std::string name = "Net/DndDragThreshold";
  blob.insert(blob.end(), name.begin(), name.end());
  blob.insert(blob.end(), {0, 0, 0, 0, threshold, 0, 0, 0});
  const Atom settings = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
  XChangeProperty(d, manager, settings, settings, 8, PropModeReplace, blob.data(),
                  static_cast<int>(blob.size()));
  XSetSelectionOwner(d, XInternAtom(d, "_XSETTINGS_S0", False), manager, CurrentTime);
  XSync(d, False);
}

TEST_F(X11DesktopTest, DragDetectionAnswersPastTheThresholdOrOnRelease) {
  // The default of 4 pixels, then 8 from a settings manager.
  for (const int threshold : {4, 8}) {
    SCOPED_TRACE(threshold);
    if (threshold != 4) {
      PublishDragThreshold(session_.display(), session_.OpaqueWindow({0, 0, 1, 1}, 0), 8);
    }
    std::vector<Message> messages;  // outlives the desktop, whose windows record to the end
    const auto desktop = Open();
    std::vector<bool> answers;
    OpenDragWindow(*desktop, messages, answers);

    // At the threshold nothing is decided; one pixel more decides a drag.
    session_.MovePointer({10, 10});
    session_.Button(1, true);
    ASSERT_TRUE(RunUntil(*desktop, [&] { return Count(messages, MessageId::LeftPress) == 1; }));
    session_.MovePointer({10 + threshold, 10 - threshold});
    Settle(*desktop);
    EXPECT_TRUE(answers.empty());
    session_.MovePointer({11 + threshold, 10});
    ASSERT_TRUE(RunUntil(*desktop, [&] { return answers.size() == 1; }));
    EXPECT_TRUE(answers[0]);
    session_.Button(1, false);

    // A release first: no drag, and the release is not delivered.
    session_.MovePointer({40, 30});
    Settle(*desktop);
    const int releases = Count(messages, MessageId::LeftRelease);
    session_.Button(1, true);
    ASSERT_TRUE(RunUntil(*desktop, [&] { return Count(messages, MessageId::LeftPress) == 2; }));
    session_.Button(1, false);
    ASSERT_TRUE(RunUntil(*desktop, [&] { return answers.size() == 2; }));
    EXPECT_FALSE(answers[1]);
    EXPECT_EQ(Count(messages, MessageId::LeftRelease), releases);
  }
}

TEST_F(X11DesktopTest, CaptureSendsPointerMessagesFromAnywhereUntilReleasedOrTakenAway) {
  std::vector<Message> messages;  // outlives the desktop, whose windows record to the end
  const auto desktop = Open();
  const WindowHandle window = ShowPicture(*desktop, {"capture", {0, 0, 90, 60}}, Recorder(messages));
  Settle(*desktop);
  desktop->windows()->CapturePointer(window);
  session_.MovePointer({200, 150});  // far outside the window
  ASSERT_TRUE(RunUntil(*desktop, [&] {
    return !messages.empty() && messages.back().id == MessageId::PointerMove &&
           messages.back().WindowPoint() == Point{200, 150};
  }));
  EXPECT_EQ(desktop->windows()->PointerPosition(), (Point{200, 150}));
  desktop->windows()->ReleasePointer();
  messages.clear();
  session_.MovePointer({210, 150});
  Settle(*desktop);
  EXPECT_EQ(Count(messages, MessageId::PointerMove), 0);
  EXPECT_EQ(desktop->windows()->ChangeCursor(window, Cursor::Hand), Cursor::Arrow);
  EXPECT_EQ(desktop->windows()->ChangeCursor(window, Cursor::Arrow), Cursor::Hand);

  // Another client unmaps the window: the server ends the grab, and the
  // holder hears it (a release of our own said nothing).
  desktop->windows()->CapturePointer(window);
  XUnmapWindow(session_.display(), session_.FindWindow("capture"));
  XSync(session_.display(), False);
  ASSERT_TRUE(RunUntil(*desktop, [&] { return Count(messages, MessageId::CaptureLost) == 1; }));
  messages.clear();
  session_.MovePointer({200, 150});
  Settle(*desktop);
  EXPECT_EQ(Count(messages, MessageId::PointerMove), 0) << "the capture is over";
}

TEST_F(X11DesktopTest, HidingTheCaptureHolderEndsItsCaptureAndTellsIt) {
  std::vector<Message> messages;
  const auto desktop = Open();
  const WindowHandle window = ShowPicture(*desktop, {"capture", {0, 0, 90, 60}}, Recorder(messages));
  Settle(*desktop);
  desktop->windows()->CapturePointer(window);
  desktop->windows()->Hide(window);
  EXPECT_EQ(Count(messages, MessageId::CaptureLost), 1);
  session_.MovePointer({200, 150});
  Settle(*desktop);
  EXPECT_EQ(Count(messages, MessageId::PointerMove), 0);
}

TEST_F(X11DesktopTest, HandCursorIsTheGivenImageWithItsHotSpot) {
  X11DesktopOptions options;
  options.displayName = session_.name();
  options.handCursor = gfx::Bitmap(8, 10);
  std::ranges::fill(options.handCursor.pixels(), gfx::Argb(255, 0, 0, 255));
  options.handHotSpot = {3, 4};
  std::vector<Message> messages;
  const auto desktop = OpenX11Desktop(std::move(options));
  const WindowHandle window = ShowPicture(*desktop, {"cursor", {0, 0, 90, 60}}, Recorder(messages));
  desktop->windows()->ChangeCursor(window, Cursor::Hand);
  session_.MovePointer({10, 10});
  // The server's current cursor: our 8 x 10 blue image, hot at (3, 4).
  const auto handShown = [&] {
    const x11::XPtr<XFixesCursorImage> image(XFixesGetCursorImage(session_.display()));
    return image != nullptr && image->width == 8 && image->height == 10 && image->xhot == 3 &&
           image->yhot == 4 && (image->pixels[0] & 0xFFFFFFFF) == 0xFF0000FF;
  };
  EXPECT_TRUE(RunUntil(*desktop, handShown));
  desktop->windows()->ChangeCursor(window, Cursor::Arrow);
  EXPECT_TRUE(RunUntil(*desktop, [&] { return !handShown(); }));
}

TEST_F(X11DesktopTest, WorkAreaIsTheScreenLessTheDesktopsPanels) {
  const auto desktop = Open();
  EXPECT_EQ(desktop->windows()->WorkArea(), (Rect{0, 0, 640, 480}));
  // A panel of 30 pixels at the top, as a window manager publishes it.
  Display* d = session_.display();
  const long area[4] = {0, 30, 640, 450};
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
  XSync(d, False);
  EXPECT_EQ(desktop->windows()->WorkArea(), (Rect{0, 30, 640, 450}));
}

TEST_F(X11DesktopTest, KeyboardLightsFollowSetAndAreGivenBackAtClose) {
  const auto desktop = Open();
  const IndicatorProbe probe{session_.display()};
  const XkbIndicatorMapRec capsMap = probe.Map("Caps Lock");
  const unsigned locks = probe.LockedModifiers();
  auto lights = desktop->keyboardLights()->OpenKeyboardLights();
  ASSERT_NE(lights, nullptr);
  // The desktop's requests reach the server on its own connection when the
  // loop's turn ends: run the loop until the server shows them.
  const auto showsEventually = [&](LightSet expected) {
    return RunUntil(*desktop, [&] { return probe.Lights() == expected; });
  };
  for (const LightSet set :
       {LightSet{true, false, true}, LightSet{false, true, false}, LightSet{true, true, true}}) {
    lights->Set(set);
    EXPECT_TRUE(showsEventually(set));
  }
  EXPECT_EQ(probe.LockedModifiers(), locks);  // lights only: no lock changed
  // A change waits for the loop's turn to end, to go out with what the
  // windows present in it: until then the server has not seen it.
  lights->Set({false, false, true});
  XSync(session_.display(), False);
  EXPECT_EQ(probe.Lights(), (LightSet{true, true, true}));
  EXPECT_TRUE(showsEventually(LightSet{false, false, true}));
  lights->Set({true, true, true});
  ASSERT_TRUE(showsEventually(LightSet{true, true, true}));
  // Only what changes is sent, light by light: a light another client
  // switched off meanwhile stays off while the program's set keeps it on.
  XkbSetNamedIndicator(session_.display(), XInternAtom(session_.display(), "Caps Lock", False), True, False,
                       False, nullptr);
  XSync(session_.display(), False);
  ASSERT_TRUE(showsEventually(LightSet{true, false, true}));
  lights->Set({true, true, true});
  lights->Set({false, true, true});
  EXPECT_TRUE(showsEventually(LightSet{false, false, true}));
  // While held, the lights ignore the locks.
  lights->Set({});
  ASSERT_TRUE(showsEventually(LightSet{}));
  XkbLockModifiers(session_.display(), XkbUseCoreKbd, LockMask, LockMask);
  XSync(session_.display(), False);
  EXPECT_EQ(probe.Lights(), LightSet{});
  XkbLockModifiers(session_.display(), XkbUseCoreKbd, LockMask, 0);
  XSync(session_.display(), False);
  lights->Close();
  EXPECT_TRUE(showsEventually(LightSet{}));
  const XkbIndicatorMapRec restored = probe.Map("Caps Lock");
  EXPECT_EQ(restored.flags, capsMap.flags);
  EXPECT_EQ(restored.which_mods, capsMap.which_mods);
  EXPECT_EQ(restored.mods.mask, capsMap.mods.mask);
  // After Close the lights follow the locks again: locking Caps Lock
  // lights it, and Set does nothing any more.
  lights->Set({true, false, true});
  XkbLockModifiers(session_.display(), XkbUseCoreKbd, LockMask, LockMask);
  XSync(session_.display(), False);
  EXPECT_TRUE(showsEventually(LightSet{false, true, false}));
  XkbLockModifiers(session_.display(), XkbUseCoreKbd, LockMask, 0);
  XSync(session_.display(), False);
  EXPECT_TRUE(showsEventually(LightSet{}));
}

// A scratch directory (mode 0700) for the process services.
struct ScratchDirectory {
  ScratchDirectory() {
    char pattern[] = "/tmp/moxvale-x11-desktop-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~ScratchDirectory() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// While held, the lights' original maps are kept in a file of the user's
// own: mode 0600, written without following a link planted in its place, and
// gone once the lights are given back. A second holder on the same display
// is refused meanwhile. Without a private runtime directory there is no file,
// and the lights work all the same.
TEST_F(X11DesktopTest, HeldLightsKeepTheirMapsInAPrivateFile) {
  const ScratchDirectory scratch;
  setenv("XDG_RUNTIME_DIR", scratch.path.c_str(), 1);
  const std::optional<std::filesystem::path> kept = x11::KeptLightsPath(session_.name());
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->parent_path(), scratch.path);
  const std::filesystem::path victim = scratch.path / "victim";
  std::ofstream(victim) << "untouched";
  std::filesystem::create_symlink(victim, *kept);

  const auto desktop = Open();
  auto lights = desktop->keyboardLights()->OpenKeyboardLights();
  ASSERT_NE(lights, nullptr);
  struct stat status {};
  ASSERT_EQ(lstat(kept->c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  std::string victimText;
  std::ifstream(victim) >> victimText;
  EXPECT_EQ(victimText, "untouched");
  EXPECT_EQ(Open()->keyboardLights()->OpenKeyboardLights(), nullptr)
      << "the lights are held by a running process";

  lights->Close();
  EXPECT_FALSE(std::filesystem::exists(*kept));

  std::filesystem::permissions(scratch.path, std::filesystem::perms::all);
  EXPECT_FALSE(x11::KeptLightsPath(session_.name()).has_value());
  lights = desktop->keyboardLights()->OpenKeyboardLights();
  ASSERT_NE(lights, nullptr);
  EXPECT_FALSE(std::filesystem::exists(*kept));
  lights->Close();
}

TEST_F(X11DesktopTest, SecondInstanceIsRefusedAndFirstRunMarkerMadeOnce) {
  const ScratchDirectory scratch;
  setenv("XDG_RUNTIME_DIR", scratch.path.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (scratch.path / "config").c_str(), 1);
  auto first = Open();
  const auto second = Open();
  EXPECT_TRUE(first->process().AcquireSingleInstance("Moxvale#2"));
  EXPECT_FALSE(second->process().AcquireSingleInstance("Moxvale#2"));
  EXPECT_TRUE(std::filesystem::is_regular_file(scratch.path / "moxvale2" / "Moxvale#2.lock"));
  first.reset();  // the lock goes with the desktop
  EXPECT_TRUE(second->process().AcquireSingleInstance("Moxvale#2"));

  EXPECT_TRUE(second->process().CreateFirstRunMarker());
  EXPECT_TRUE(std::filesystem::is_directory(scratch.path / "config" / "Quonley" / "Moxvale 2"));
  EXPECT_FALSE(second->process().CreateFirstRunMarker());
}

TEST_F(X11DesktopTest, AddressGoesToXdgOpenAsOneArgumentWithoutWaiting) {
  const ScratchDirectory scratch;
  // A stand-in xdg-open that records its arguments, one a line.
  const auto record = scratch.path / "arguments";
  const auto script = scratch.path / "xdg-open";
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " << record.string()
                        << ".part\nmv " << record.string() << ".part " << record.string() << "\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  setenv("PATH", (scratch.path.string() + ":" + std::getenv("PATH")).c_str(), 1);
  const auto desktop = Open();
  const std::string address = "https://example.org/a b?c=\"d\";e";
  desktop->process().OpenAddress(address);
  ASSERT_TRUE(RunUntil(*desktop, [&] { return std::filesystem::exists(record); }));
  std::ifstream in(record);
  std::string written;
  std::getline(in, written);
  EXPECT_EQ(written, address);
  EXPECT_FALSE(std::getline(in, written));  // nothing more: one argument
}

TEST_F(X11DesktopTest, FatalMessageShowsAWindowUntilOkAndWritesOneLine) {
  const auto desktop = Open();
  // Another connection finds the box by its caption and clicks OK.
  std::thread clicker([&] {
    Display* d = XOpenDisplay(session_.name().c_str());
    for (int attempt = 0; attempt < 500; ++attempt) {
      const ::Window box = testing::FindTopLevel(d, "Quonley :: Moxvale #2");
      XWindowAttributes attributes;
      if (box != 0 && XGetWindowAttributes(d, box, &attributes) && attributes.map_state == IsViewable) {
        // OK sits centred at the bottom, 16 pixels up.
        XTestFakeMotionEvent(d, 0, attributes.x + attributes.width / 2, attributes.y + attributes.height - 29,
                             0);
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        XSync(d, False);
        break;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    XCloseDisplay(d);
  });
  ::testing::internal::CaptureStderr();
  desktop->process().ShowFatalMessage("Quonley :: Moxvale #2", "The sound device could not be opened.");
  const std::string written = ::testing::internal::GetCapturedStderr();
  clicker.join();
  EXPECT_EQ(written, "Quonley :: Moxvale #2: The sound device could not be opened.\n");
}

}  // namespace
}  // namespace moxvale::platform
