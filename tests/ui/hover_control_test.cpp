// The hover pattern tick by tick on the in-memory desktop: the level
// follows the polled pointer, each tick redraws the area over its saved
// background and presents that area, and the timer stops at rest.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gfx/draw.h"
#include "ui/hover_control.h"
#include "ui/test_window.h"

namespace moxvale::ui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::Screen;
using testing::TestWindow;

constexpr platform::TimerId kTimer = 7;
constexpr Rect kArea{10, 10, 8, 6};

// Lights its area with white at 40 per level.
class Glow final : public HoverControl {
 public:
  explicit Glow(Window& window)
      : HoverControl(window, gfx::Region::Rectangle(10, 10, 18, 16), kArea, {kTimer, 50ms, 3}),
        white_(kArea.width, kArea.height) {
    for (std::uint32_t& pixel : white_.pixels()) {
      pixel = gfx::Argb(255, 255, 255, 255);
    }
    DrawResting();
  }
  std::vector<std::uint32_t> levels;

 protected:
  void DrawLayers(std::uint32_t level) override {
    levels.push_back(level);
    gfx::BlendImage(target(), area().topLeft(), white_, gfx::ConstantAlpha(40 * level));
  }

 private:
  gfx::Bitmap white_;
};

class HoverControlTest : public ::testing::Test {
 protected:
  HoverControlTest() : window(TestWindow::OpenShown(desktop)), glow(*window) {
    resting = window->backBuffer();
  }
  bool TimerRuns() const { return desktop.TimerRunning(window->handle(), kTimer); }

  platform::VirtualDesktop desktop;
  std::shared_ptr<TestWindow> window;
  Glow glow;
  gfx::Bitmap resting;
};

TEST_F(HoverControlTest, TheLevelRisesToItsMaximumHoldsAndFallsBackToRestWhereTheTimerStops) {
  desktop.MovePointer(Screen({12, 12}));
  EXPECT_TRUE(glow.hoverActive());
  glow.levels.clear();
  desktop.AdvanceBy(200ms);  // four ticks inside
  desktop.MovePointer(Screen({30, 25}));
  desktop.AdvanceBy(200ms);
  EXPECT_THAT(glow.levels, ElementsAre(1, 2, 3, 3, 2, 1, 0));
  EXPECT_FALSE(TimerRuns());
  EXPECT_FALSE(glow.hoverActive());
  // The last tick put the resting look back, and each tick presented the area.
  EXPECT_EQ(window->backBuffer(), resting);
  const platform::VirtualWindow& state = *desktop.Window(window->handle());
  EXPECT_EQ(state.presentedDamage.back(), kArea);
  EXPECT_EQ(state.frame, resting);
}

TEST_F(HoverControlTest, APointerThatLeavesBetweenTicksWithoutAMessageStillLetsTheLevelFall) {
  desktop.MovePointer(Screen({12, 12}));
  desktop.AdvanceBy(100ms);
  // Straight off the window: no pointer message reaches it.
  desktop.MovePointer({0, 0});
  glow.levels.clear();
  desktop.AdvanceBy(150ms);
  EXPECT_THAT(glow.levels, ElementsAre(1, 0));
  EXPECT_FALSE(TimerRuns());
}

TEST_F(HoverControlTest, EnteringAndLeavingWithinOneTickStillStartsTheTimerForOneRestingTick) {
  desktop.MovePointer(Screen({12, 12}));
  desktop.MovePointer(Screen({25, 25}));
  glow.levels.clear();
  desktop.AdvanceBy(50ms);
  EXPECT_THAT(glow.levels, ElementsAre(0));
  EXPECT_FALSE(TimerRuns());
}

TEST_F(HoverControlTest, MovesWhileAnimatingDoNotRestartTheTimer) {
  desktop.MovePointer(Screen({12, 12}));
  desktop.AdvanceBy(30ms);
  EXPECT_FALSE(glow.StartHover({13, 13}));
  desktop.MovePointer(Screen({13, 13}));
  glow.levels.clear();
  desktop.AdvanceBy(20ms);  // the first tick keeps its beat at 50 ms
  EXPECT_THAT(glow.levels, ElementsAre(1));
}

}  // namespace
}  // namespace moxvale::ui
