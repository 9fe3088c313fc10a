/*
 * Tests for VirtualDesktop, a desktop whose clock moves only when a test advances it, so timer
 * ticks, posted messages, window lifecycle, presents, pointer routing, capture, caption moves,
 * drag detection, menus, keyboard lights and Run can be checked at exact virtual times. Recorder
 * is a window procedure that logs each delivered message with the desktop's Now() at delivery. The
 * fixture pairs one desktop with one Recorder, and OpenShownWindow empties the log so each test
 * sees only the messages its own steps cause.
 */
#include "platform/virtual/virtual_desktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace moxvale::platform {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// One window whose procedure records every message it gets.
struct Recorder {
  // One delivered message: its id, its parameter, the window-relative point for pointer messages
  // (a default Point otherwise), and the virtual time it arrived.
  struct Entry {
    MessageId id;
    std::uint64_t param;
    Point point;
    Milliseconds at;
  };
  // A reference, so the desktop must outlive the Recorder; the fixture declares desktop before
  // recorder for that reason.
  VirtualDesktop& desktop;
  std::vector<Entry> log;
  // The answer to every HitTest; a test sets Caption to make left presses move the window instead
  // of reaching the procedure.
  HitZone zone = HitZone::Control;

  // The lambda captures this, so the Recorder must stay where it is while its windows live.
  WindowProcedure Procedure() {
    return [this](WindowHandle window, const Message& m) -> MessageResult {
      // HitTest is answered before logging, so the log never holds hit tests and the expected id
      // lists leave them out.
      if (m.id == MessageId::HitTest) {
        return static_cast<MessageResult>(zone);
      }
      log.push_back({m.id, m.param, IsPointerMessage(m.id) ? m.WindowPoint() : Point{}, desktop.Now()});
      // Close goes to the default handling, which destroys the window; every other message answers
      // 7, the value Send is checked to return.
      return m.id == MessageId::Close ? desktop.HandleByDefault(window, m) : 7;
    };
  }
  // Just the ids in delivery order, for ElementsAre comparisons.
  std::vector<MessageId> Ids() const {
    std::vector<MessageId> ids;
    for (const Entry& e : log)
      ids.push_back(e.id);
    return ids;
  }
};

class VirtualDesktopTest : public ::testing::Test {
 protected:
  VirtualDesktop desktop;
  // Built from the already constructed desktop member; swapping the two declarations would bind a
  // reference to an unconstructed object.
  Recorder recorder{desktop, {}};

  // A shown 100 x 50 window at (200, 100), opaque but for a transparent
  // column at x = 0.
  WindowHandle OpenShownWindow() {
    const WindowHandle window = desktop.OpenWindow({"w", {200, 100, 100, 50}}, recorder.Procedure());
    gfx::Bitmap picture(100, 50);
    for (int y = 0; y < 50; ++y) {
      // Starting at x = 1 leaves column 0 as the Bitmap was constructed.
      for (int x = 1; x < 100; ++x)
        picture.at(x, y) = gfx::Argb(255, 1, 2, 3);
    }
    // Presented at full alpha before Show, so the window is opaque when it first appears.
    desktop.Present(window, picture, 255);
    desktop.Show(window);
    // Drops the ShowChanged and any other setup messages.
    recorder.log.clear();
    return window;
  }
};

TEST_F(VirtualDesktopTest, TimersFireAtTheirDueTimesInOrder) {
  const WindowHandle window = desktop.CreateMessageWindow(recorder.Procedure());
  desktop.StartTimer(window, 1, 40ms);
  desktop.StartTimer(window, 2, 50ms);
  std::vector<Milliseconds> threadTicks;
  desktop.StartThreadTimer(25ms, [&](ThreadTimerId id) {
    threadTicks.push_back(desktop.Now());
    if (threadTicks.size() == 3)
      desktop.StopThreadTimer(id);
  });

  // Trace: timer 1 ticks at 40 and 80, timer 2 at 50 and 100, the thread timer at 25, 50 and 75,
  // stopping itself on its third tick, so nothing of it remains at 100.
  desktop.AdvanceBy(100ms);

  std::vector<std::pair<std::uint64_t, Milliseconds>> ticks;
  for (const auto& e : recorder.log)
    ticks.emplace_back(e.param, e.at);
  EXPECT_THAT(ticks, ElementsAre(std::pair(1u, 40ms), std::pair(2u, 50ms), std::pair(1u, 80ms),
                                 std::pair(2u, 100ms)));
  EXPECT_THAT(threadTicks, ElementsAre(25ms, 50ms, 75ms));
  EXPECT_EQ(desktop.threadTimerCount(), 0u);
  EXPECT_EQ(desktop.Now(), 100ms);
}

TEST_F(VirtualDesktopTest, RestartingATimerReplacesItAndDestroyingTheWindowEndsIt) {
  const WindowHandle window = desktop.CreateMessageWindow(recorder.Procedure());
  desktop.StartTimer(window, 1, 40ms);
  desktop.AdvanceBy(30ms);
  // Restarted at 30 ms with a 100 ms period, the timer is next due at 30 + 100 = 130 ms; the
  // original 40 ms deadline is gone.
  desktop.StartTimer(window, 1, 100ms);  // now due at 130 ms, not 40 ms
  desktop.AdvanceBy(90ms);
  EXPECT_TRUE(recorder.log.empty());
  desktop.AdvanceBy(10ms);
  ASSERT_EQ(recorder.log.size(), 1u);
  EXPECT_EQ(recorder.log[0].at, 130ms);

  desktop.Destroy(window);
  EXPECT_FALSE(desktop.TimerRunning(window, 1));
  desktop.StartTimer(window, 1, 10ms);  // a dead handle starts nothing
  EXPECT_FALSE(desktop.TimerRunning(window, 1));
}

TEST_F(VirtualDesktopTest, PostedMessagesArriveInOrderFromAnyThreadAndDieWithTheirWindow) {
  const WindowHandle window = desktop.CreateMessageWindow(recorder.Procedure());
  std::thread poster([&] {
    for (std::uint64_t i = 0; i < 100; ++i)
      desktop.Post(window, Message(MessageId::FirstPrivate, i));
  });
  poster.join();
  EXPECT_TRUE(recorder.log.empty());  // nothing before the loop runs
  // Posts from another thread are only queued; RunPending delivers them in post order, as params 0
  // to 99 show.
  desktop.RunPending();
  ASSERT_EQ(recorder.log.size(), 100u);
  for (std::uint64_t i = 0; i < 100; ++i)
    EXPECT_EQ(recorder.log[i].param, i);

  desktop.Post(window, Message(MessageId::FirstPrivate));
  // A message still queued for a destroyed window is dropped, and Send to the dead handle answers
  // 0.
  desktop.Destroy(window);
  recorder.log.clear();
  desktop.RunPending();
  EXPECT_TRUE(recorder.log.empty());
  EXPECT_EQ(desktop.Send(window, Message(MessageId::FirstPrivate)), 0);
}

TEST_F(VirtualDesktopTest, WindowLifecycleNotifiesShowHideAndDestroyAndNeverReusesHandles) {
  const WindowHandle window = desktop.OpenWindow({"w", {0, 0, 10, 10}}, recorder.Procedure());
  EXPECT_FALSE(desktop.IsShown(window));
  desktop.Show(window);
  // ShowChanged carries 1 for showing and 0 for hiding, as the param checks below show.
  desktop.Show(window);  // already shown: no second notification
  desktop.Hide(window);
  EXPECT_EQ(desktop.Send(window, Message(MessageId::FirstPrivate)), 7);
  desktop.Send(window, Message(MessageId::Close));  // the default handling destroys it
  EXPECT_THAT(recorder.Ids(), ElementsAre(MessageId::ShowChanged, MessageId::ShowChanged,
                                          MessageId::FirstPrivate, MessageId::Close, MessageId::Destroy));
  EXPECT_EQ(recorder.log[0].param, 1u);
  EXPECT_EQ(recorder.log[1].param, 0u);
  EXPECT_FALSE(desktop.Exists(window));

  const WindowHandle next = desktop.OpenWindow({"w", {0, 0, 10, 10}}, recorder.Procedure());
  EXPECT_NE(next, window);
  EXPECT_FALSE(desktop.Exists(window));
}

TEST_F(VirtualDesktopTest, PresentKeepsTheFrameItsAlphaAndTheCount) {
  const WindowHandle window = desktop.OpenWindow({"w", {5, 6, 1, 1}}, recorder.Procedure());
  gfx::Bitmap picture(3, 2);
  picture.at(2, 1) = gfx::Argb(128, 10, 20, 30);
  // The bounds take the picture's size (3 x 2) but keep the position (5, 6); alpha and frame are
  // the last present's, presentedAlphas keeps every one.
  desktop.Present(window, picture, 239);
  desktop.Present(window, picture, 223);
  const VirtualWindow* state = desktop.Window(window);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->frame, picture);
  EXPECT_EQ(state->alpha, 223);
  EXPECT_EQ(state->presentCount, 2);
  EXPECT_THAT(state->presentedAlphas, ElementsAre(239, 223));
  EXPECT_EQ(state->bounds, (Rect{5, 6, 3, 2}));
}

TEST_F(VirtualDesktopTest, PointerReachesControlZonesInWindowCoordinatesAndPassesTransparentPixels) {
  const WindowHandle window = OpenShownWindow();
  // Window point = screen point minus window origin: (210, 120) - (200, 100) = (10, 20).
  desktop.MovePointer({210, 120});
  desktop.PressLeft();
  desktop.ReleaseLeft();
  desktop.MovePointer({200, 120});  // the transparent column
  EXPECT_THAT(recorder.Ids(),
              ElementsAre(MessageId::PointerMove, MessageId::LeftPress, MessageId::LeftRelease));
  EXPECT_EQ(recorder.log[0].point, (Point{10, 20}));

  // The capture holder gets the pointer anywhere.
  recorder.log.clear();
  desktop.CapturePointer(window);
  desktop.MovePointer({0, 0});
  EXPECT_THAT(recorder.Ids(), ElementsAre(MessageId::PointerMove));
  // Under capture the point is still relative to the window, so it goes negative: (0, 0) - (200,
  // 100).
  EXPECT_EQ(recorder.log[0].point, (Point{-200, -100}));
  desktop.ReleasePointer();
}

TEST_F(VirtualDesktopTest, TheCaptureHolderHearsWhenItLosesTheCaptureButNotWhenItReleasesIt) {
  const WindowHandle window = OpenShownWindow();
  Recorder other{desktop, {}};
  const WindowHandle otherWindow = desktop.OpenWindow({"o", {0, 0, 10, 10}}, other.Procedure());
  // Counts CaptureLost in the holder's log; other's log must stay empty, since only the holder is
  // told.
  const auto lost = [&] { return std::ranges::count(recorder.Ids(), MessageId::CaptureLost); };

  desktop.CapturePointer(window);
  desktop.CapturePointer(window);  // taken again by the holder: nothing lost
  desktop.ReleasePointer();
  EXPECT_EQ(lost(), 0);

  desktop.CapturePointer(window);
  desktop.CapturePointer(otherWindow);
  EXPECT_EQ(lost(), 1);
  EXPECT_EQ(desktop.capture(), otherWindow);
  desktop.ReleasePointer();

  desktop.CapturePointer(window);
  desktop.Hide(window);
  EXPECT_EQ(lost(), 2);
  EXPECT_EQ(desktop.capture(), WindowHandle{});

  desktop.Show(window);
  desktop.CapturePointer(window);
  desktop.TakeCaptureAway();
  EXPECT_EQ(lost(), 3);
  EXPECT_EQ(desktop.capture(), WindowHandle{});
  EXPECT_TRUE(other.log.empty());
}

TEST_F(VirtualDesktopTest, APressOnTheCaptionMovesTheWindow) {
  const WindowHandle window = OpenShownWindow();
  recorder.zone = HitZone::Caption;
  // The drag moves by (50, 50), so the origin goes from (200, 100) to (250, 150); no message is
  // logged for a caption press.
  desktop.DragLeft({250, 110}, {300, 160});
  EXPECT_EQ(desktop.Bounds(window), (Rect{250, 150, 100, 50}));
  EXPECT_TRUE(recorder.log.empty());
}

TEST_F(VirtualDesktopTest, DragDetectionResolvesOnMotionPastTheThresholdOrOnRelease) {
  const WindowHandle window = OpenShownWindow();
  std::vector<bool> answers;
  const auto detect = [&] {
    desktop.MovePointer({250, 120});
    desktop.PressLeft();
    desktop.DetectDrag(window, {250, 120}, [&](bool dragged) { answers.push_back(dragged); });
  };

  detect();
  // Moves exactly at the threshold leave detection undecided and are withheld: the expected id
  // list has no entry for this move.
  desktop.MovePointer({250 + VirtualDesktop::kDragThreshold, 120});  // within: undecided
  EXPECT_TRUE(answers.empty());
  desktop.ReleaseLeft();
  detect();
  // One pixel past the threshold decides a drag (true); the release after it is delivered
  // normally.
  desktop.MovePointer({250, 120 - VirtualDesktop::kDragThreshold - 1});
  desktop.ReleaseLeft();  // decided already: an ordinary release

  EXPECT_THAT(answers, ElementsAre(false, true));
  // The deciding move and release were not delivered.
  EXPECT_THAT(recorder.Ids(),
              ElementsAre(MessageId::PointerMove, MessageId::LeftPress, MessageId::PointerMove,
                          MessageId::LeftPress, MessageId::LeftRelease));
}

TEST_F(VirtualDesktopTest, MenuChoiceArrivesAsCommandAndGreyedItemsCannotBeChosen) {
  const WindowHandle owner = desktop.CreateMessageWindow(recorder.Procedure());
  // The third field marks whether an item can be chosen: About is greyed, so choosing it fails and
  // leaves the menu open.
  const std::vector<MenuItem> items{{"Close", 0, true}, {"About", 1, false}};
  desktop.ShowPopupMenu(owner, {500, 400}, items);
  ASSERT_TRUE(desktop.menu().has_value());
  EXPECT_EQ(desktop.menu()->items, items);
  EXPECT_FALSE(desktop.ChooseMenuItem(1));
  EXPECT_TRUE(desktop.ChooseMenuItem(0));
  EXPECT_FALSE(desktop.menu().has_value());
  // The Command is posted, not sent, so it arrives only when pending messages run; its param is
  // the chosen item's id, 0.
  desktop.RunPending();
  ASSERT_EQ(recorder.log.size(), 1u);
  EXPECT_EQ(recorder.log[0].id, MessageId::Command);
  EXPECT_EQ(recorder.log[0].param, 0u);
}

TEST_F(VirtualDesktopTest, KeyboardLightsEndDarkAndIgnoreSetsAfterClosing) {
  auto lights = desktop.OpenKeyboardLights();
  ASSERT_NE(lights, nullptr);
  lights->Set({true, true, false});
  EXPECT_EQ(desktop.lights().current, (LightSet{true, true, false}));
  // Close switches every light off; later Sets change nothing while closed stays true.
  lights->Close();
  lights->Set({true, true, true});
  EXPECT_EQ(desktop.lights().current, LightSet{});
  EXPECT_TRUE(desktop.lights().closed);

  // With lights unavailable, opening answers null instead of a handle.
  desktop.lights().available = false;
  EXPECT_EQ(desktop.OpenKeyboardLights(), nullptr);
}

TEST_F(VirtualDesktopTest, RunJumpsFromTimerToTimerUntilQuit) {
  const WindowHandle window =
      desktop.CreateMessageWindow([&](WindowHandle, const Message& m) -> MessageResult {
        if (m.id == MessageId::Timer && desktop.Now() >= 1000ms)
          desktop.Quit(3);
        return 0;
      });
  // Ticks at multiples of 75 ms; the first at or past 1000 ms is 14 x 75 = 1050 ms, where Quit(3)
  // stops Run, which returns 3 without advancing further.
  desktop.StartTimer(window, 1, 75ms);
  EXPECT_EQ(desktop.Run(), 3);
  EXPECT_EQ(desktop.Now(), 1050ms);
}

}  // namespace
}  // namespace moxvale::platform
