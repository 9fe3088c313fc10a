// The window button on the in-memory desktop: its image at half strength
// at rest, eight 50 ms steps of 16 to full strength under the pointer, and
// a hit rectangle of its own, apart from where the image lies.

#include <gtest/gtest.h>

#include <memory>

#include "gfx/draw.h"
#include "ui/test_window.h"
#include "ui/window_button.h"

namespace moxvale::ui {
namespace {

using namespace std::chrono_literals;
using testing::Screen;
using testing::TestWindow;

constexpr platform::TimerId kTimer = 120;
constexpr Rect kHitBox{8, 8, 9, 8};  // x 8..16, y 8..15
constexpr Point kImageAt{10, 10};

// A 3 x 2 opaque white glyph.
gfx::BitmapInfo Glyph() {
  auto bitmap = std::make_shared<gfx::Bitmap>(3, 2);
  for (std::uint32_t& pixel : bitmap->pixels()) {
    pixel = gfx::Argb(255, 255, 255, 255);
  }
  return {bitmap, 3, 2};
}

class WindowButtonTest : public ::testing::Test {
 protected:
  WindowButtonTest() : window(TestWindow::OpenShown(desktop)) {
    background = window->backBuffer();
    button =
        std::make_unique<WindowButton>(*window, kHitBox, kImageAt, Glyph(), kTimer, [this] { ++pressed; });
  }

  // The back buffer as the button draws it at `alpha`.
  gfx::Bitmap Expected(std::uint8_t alpha) const {
    gfx::Bitmap expected = background;
    gfx::BlendImage(expected, kImageAt, *Glyph().bitmap, alpha);
    return expected;
  }

  platform::VirtualDesktop desktop;
  std::shared_ptr<TestWindow> window;
  gfx::Bitmap background;
  std::unique_ptr<WindowButton> button;
  int pressed = 0;
};

TEST_F(WindowButtonTest, RestsAtHalfStrengthAndBrightensInEightStepsInsideItsHitBoxOnly) {
  EXPECT_EQ(window->backBuffer(), Expected(127));

  // Right of the image but inside the hit box: the hover starts.
  desktop.MovePointer(Screen({15, 14}));
  for (const std::uint8_t alpha : {143, 159, 175, 191, 207, 223, 239, 255, 255}) {
    desktop.AdvanceBy(WindowButton::kHoverPeriod);
    ASSERT_EQ(window->backBuffer(), Expected(alpha)) << int(alpha);
  }
  desktop.MovePointer(Screen({17, 14}));  // just outside the hit box
  desktop.AdvanceBy(8 * WindowButton::kHoverPeriod);
  EXPECT_EQ(desktop.Window(window->handle())->frame, Expected(127));
  EXPECT_FALSE(desktop.TimerRunning(window->handle(), kTimer));
}

}  // namespace
}  // namespace moxvale::ui
