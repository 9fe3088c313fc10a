// The window base on the in-memory desktop: the hit test and its cursor,
// pointer messages in window coordinates, drag continuations, and the
// closing fade tick by tick, a second close during it included; at scales
// 1, 2 and 3, where the window and its controls see logical pixels and the
// desktop device pixels.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scale_name.h"
#include "ui/test_window.h"

namespace moxvale::ui {
namespace {

using namespace std::chrono_literals;
using platform::Cursor;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::TestWindow;

class WindowTest : public ::testing::TestWithParam<int> {
 protected:
  WindowTest()
      : window(TestWindow::OpenShown(desktop, S())),
        probe(window->AddProbe(gfx::Region::Rectangle(10, 10, 20, 20))) {}
  static int S() { return GetParam(); }
  Cursor CursorOver() const { return desktop.Window(window->handle())->cursor; }
  // The device pixel `offset` right and down of the logical window point's
  // first device pixel.
  static platform::Point Screen(Point window, Point offset = {}) {
    const platform::Point at = testing::Screen(window, S());
    return {at.x + offset.x, at.y + offset.y};
  }
  static Rect Device(Rect r) { return {r.x * S(), r.y * S(), r.width * S(), r.height * S()}; }

  platform::VirtualDesktop desktop;
  std::shared_ptr<TestWindow> window;
  TestWindow::Probe& probe;
};

// The back buffer is a picture the desktop made (on X11 the pixels it
// presents from): blank, or a copy of an image.
TEST_P(WindowTest, TheBackBufferIsAPictureOfTheDesktopBlankOrACopyOfAnImage) {
  ASSERT_EQ(desktop.pictures().size(), 1u);
  EXPECT_EQ(desktop.pictures()[0].lock().get(), &window->backBuffer());
  EXPECT_EQ(window->backBuffer().width(), TestWindow::kFrame.width * S());
  EXPECT_EQ(window->backBuffer().height(), TestWindow::kFrame.height * S());
  EXPECT_EQ(window->backBuffer().scale(), S());

  gfx::Bitmap image = gfx::Bitmap::Logical(7, 5, S());
  for (std::size_t i = 0; i < image.pixels().size(); ++i) {
    image.pixels()[i] = gfx::Argb(255, static_cast<std::uint32_t>(i) & 0xFF, 3, 4);
  }
  const auto copy = std::make_shared<TestWindow>(desktop, image);
  ASSERT_EQ(desktop.pictures().size(), 2u);
  EXPECT_EQ(desktop.pictures()[1].lock().get(), &copy->backBuffer());
  EXPECT_EQ(copy->backBuffer(), image);
  copy->backBuffer().at(0, 0) = 0;
  EXPECT_NE(image.at(0, 0), 0u) << "the window draws into its own copy";
}

TEST_P(WindowTest, TheHandShowsOverTheClickableRegionAndTheCaptionMovesTheWindowElsewhere) {
  desktop.MovePointer(Screen({12, 19}));
  EXPECT_EQ(CursorOver(), Cursor::Hand);
  desktop.PressLeft();
  desktop.ReleaseLeft();
  EXPECT_THAT(window->presses, ElementsAre(Point{12, 19}));

  desktop.MovePointer(Screen({20, 19}));  // right and bottom edges are outside
  EXPECT_EQ(CursorOver(), Cursor::Arrow);
  desktop.PressLeft();
  desktop.MovePointer(Screen({30, 29}));
  desktop.ReleaseLeft();
  EXPECT_EQ(window->presses.size(), 1u);
  EXPECT_EQ(desktop.Bounds(window->handle()), (Rect{100 + 10 * S(), 50 + 10 * S(), 40 * S(), 30 * S()}));
}

// Every device pixel of a logical pixel is that pixel: the window opens at
// the device size, the hit test, pointer messages and the polled pointer
// come back logical, up to the last device pixel of the clickable region.
TEST_P(WindowTest, DevicePixelsMapToTheLogicalPixelTheyLieIn) {
  EXPECT_EQ(window->frame(), (Rect{0, 0, 40, 30}));
  EXPECT_EQ(desktop.Bounds(window->handle()), (Rect{100, 50, 40 * S(), 30 * S()}));
  desktop.MovePointer(Screen({19, 19}, {S() - 1, S() - 1}));
  EXPECT_EQ(CursorOver(), Cursor::Hand);
  EXPECT_EQ(window->PointerInWindow(), (Point{19, 19}));
  EXPECT_EQ(window->moves.back(), (Point{19, 19}));
  desktop.PressLeft();
  desktop.ReleaseLeft();
  EXPECT_THAT(window->presses, ElementsAre(Point{19, 19}));
  desktop.MovePointer(Screen({19, 19}, {S(), 0}));
  EXPECT_EQ(CursorOver(), Cursor::Arrow);
  EXPECT_EQ(window->moves.back(), (Point{19, 19})) << "outside the clickable region no move reaches it";
  // Left of and above the window (a held pointer): the logical pixel it
  // lies in, rounded towards minus infinity.
  desktop.MovePointer(Screen({0, 0}, {-1, -S() - 1}));
  EXPECT_EQ(window->PointerInWindow(), (Point{-1, -2}));
}

TEST_P(WindowTest, WithoutCaptionMoveAPressOutsideTheClickableRegionReachesTheWindowUnderTheArrow) {
  window->DisableCaptionMove();
  desktop.MovePointer(Screen({30, 25}));
  desktop.PressLeft();
  desktop.MovePointer(Screen({35, 28}));
  desktop.ReleaseLeft();
  EXPECT_THAT(window->presses, ElementsAre(Point{30, 25}));
  EXPECT_EQ(CursorOver(), Cursor::Arrow);
  EXPECT_EQ(desktop.Bounds(window->handle()).topLeft(), TestWindow::kTopLeft);
}

TEST_P(WindowTest, ADragKeepsTheHandOutsideUntilTheFirstHitTestAfterIt) {
  desktop.MovePointer(Screen({15, 15}));
  window->HoldPointer(probe);
  desktop.MovePointer(Screen({30, 5}));
  EXPECT_EQ(CursorOver(), Cursor::Hand);
  window->LetGoOfPointer();
  desktop.MovePointer(Screen({31, 5}));
  EXPECT_EQ(CursorOver(), Cursor::Arrow);
}

TEST_P(WindowTest, APressThatAsksForADragContinuesOnlyWhenThePointerLeavesTheThreshold) {
  std::vector<Point> drags;
  window->onPress = [&](Point p) { window->WhenDragged(p, [&drags, p] { drags.push_back(p); }); };

  // The threshold is the desktop's, in its own pixels.
  desktop.MovePointer(Screen({12, 12}));
  desktop.PressLeft();
  desktop.MovePointer(Screen({12, 12}, {4, 4}));  // 4 px: not yet a drag
  desktop.ReleaseLeft();
  EXPECT_TRUE(drags.empty());

  desktop.MovePointer(Screen({16, 16}));
  desktop.PressLeft();
  desktop.MovePointer(Screen({16, 16}, {5, 0}));
  EXPECT_THAT(drags, ElementsAre(Point{16, 16}));
  desktop.ReleaseLeft();
}

TEST_P(WindowTest, APresentCarriesEarlierDamageAndNothingGoesOutWithoutDamageOrWhileHidden) {
  const auto& state = *desktop.Window(window->handle());
  const int presents = state.presentCount;
  window->Present({});
  EXPECT_EQ(state.presentCount, presents) << "no damage, no present";
  window->AddDamage({2, 3, 4, 5});
  window->Present({10, 10, 5, 5});
  EXPECT_EQ(state.presentCount, presents + 1);
  EXPECT_EQ(state.presentedDamage.back(), Device(Rect{2, 3, 13, 12}));
  window->Present({});
  EXPECT_EQ(state.presentCount, presents + 1) << "the damage went out with the present";

  desktop.Hide(window->handle());
  window->Present({1, 1, 2, 2});
  window->Present({5, 5, 2, 2});
  EXPECT_EQ(state.presentCount, presents + 1);
  desktop.Show(window->handle());
  EXPECT_EQ(state.presentCount, presents + 2) << "showing brings what was drawn meanwhile";
  EXPECT_EQ(state.presentedDamage.back(), Device(window->frame()));
}

// Timers due at one instant are one turn of the loop: what they present
// goes out in one present at its end, boxes that touch (or come to touch
// through a later box) merged, the others apart.
TEST_P(WindowTest, ThePresentsOfOneTurnGoOutTogetherWithTouchingBoxesMerged) {
  const auto& state = *desktop.Window(window->handle());
  const int presents = state.presentCount;
  const auto once = [this](std::function<void()> draw) {
    desktop.StartThreadTimer(10ms, [this, draw](platform::ThreadTimerId id) {
      draw();
      desktop.StopThreadTimer(id);
    });
  };
  once([this] {
    window->Present({0, 0, 5, 5});
    window->Present({20, 0, 2, 2});
  });
  once([this] {
    window->Present({5, 2, 5, 5});    // shares an edge with the first
    window->Present({30, 20, 4, 4});  // alone
    window->Present({10, 0, 10, 1});  // joins the first two groups
  });
  desktop.AdvanceBy(9ms);
  EXPECT_EQ(state.presentCount, presents);
  desktop.AdvanceBy(1ms);
  ASSERT_EQ(state.presentCount, presents + 1);
  EXPECT_THAT(state.presentedBoxes.back(),
              ::testing::UnorderedElementsAre(Device(Rect{0, 0, 22, 7}), Device(Rect{30, 20, 4, 4})));
}

TEST_P(WindowTest, TheClosingFadeShowsFifteenAlphasAndDestroysTheWindowOnTheSixteenthTick) {
  desktop.Send(window->handle(), platform::Message(platform::MessageId::Close));
  const int presentsBefore = desktop.Window(window->handle())->presentCount;
  desktop.MovePointer(Screen({12, 12}));
  desktop.PressLeft();  // the fade takes no input
  desktop.ReleaseLeft();
  desktop.AdvanceBy(375ms);
  ASSERT_TRUE(desktop.Exists(window->handle()));
  const platform::VirtualWindow& state = *desktop.Window(window->handle());
  EXPECT_EQ(state.presentCount - presentsBefore, 15);
  std::vector<std::uint8_t> expected;
  for (int alpha = 239; alpha >= 15; alpha -= 16) {
    expected.push_back(static_cast<std::uint8_t>(alpha));
  }
  const std::vector<std::uint8_t> fade(state.presentedAlphas.end() - 15, state.presentedAlphas.end());
  EXPECT_THAT(fade, ElementsAreArray(expected));
  EXPECT_EQ(state.presentedDamage.back(), Device(window->frame()));
  EXPECT_TRUE(window->presses.empty());

  desktop.AdvanceBy(24ms);
  EXPECT_TRUE(desktop.Exists(window->handle()));
  desktop.AdvanceBy(1ms);
  EXPECT_FALSE(desktop.Exists(window->handle()));
  EXPECT_EQ(window->destroyed, 1);
  EXPECT_EQ(desktop.threadTimerCount(), 0u);
}

TEST_P(WindowTest, ASecondCloseDuringTheFadeDestroysAtOnceAndTheFadeStops) {
  desktop.Send(window->handle(), platform::Message(platform::MessageId::Close));
  desktop.AdvanceBy(100ms);
  desktop.Send(window->handle(), platform::Message(platform::MessageId::Close));
  EXPECT_FALSE(desktop.Exists(window->handle()));
  EXPECT_EQ(window->destroyed, 1);
  EXPECT_EQ(desktop.threadTimerCount(), 0u);
  EXPECT_FALSE(window->closing());
}

TEST_P(WindowTest, AFadingWindowLivesThroughItsTicksThenGoesWithItsDesktopWindow) {
  const std::weak_ptr<TestWindow> weak = window;
  const platform::WindowHandle handle = window->handle();
  window.reset();  // only the desktop holds it now
  desktop.Send(handle, platform::Message(platform::MessageId::Close));
  desktop.AdvanceBy(200ms);
  EXPECT_FALSE(weak.expired());
  desktop.AdvanceBy(200ms);
  EXPECT_FALSE(desktop.Exists(handle));
  EXPECT_TRUE(weak.expired());
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowTest, ::testing::Values(1, 2, 3), test_support::ScaleName);

}  // namespace
}  // namespace moxvale::ui
