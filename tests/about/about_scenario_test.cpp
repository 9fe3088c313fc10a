// The credits window on the in-memory desktop: its first frame, the scroll
// on its 150 ms beat, the close glyph's hover, presses and drags on the
// credits, hiding with the player, and the closing fade that ends the
// process only when the player window is gone; the scroll, the drags and
// the credits' region also at scale 2, where a logical row is two device
// rows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "about/about_window.h"
#include "app/message_window.h"
#include "app/window_hooks.h"
#include "gfx/draw.h"
#include "gfx/embedded_artwork.h"
#include "platform/virtual/virtual_desktop.h"
#include "support/scale_name.h"

namespace moxvale::about {
namespace {

using namespace std::chrono_literals;
using gfx::Point;
using platform::Cursor;
using platform::MessageId;
using platform::WindowHandle;
using ::testing::ElementsAreArray;

constexpr gfx::Rect kPlayerBounds{600, 300, 321, 313};
constexpr int kCreditsHeight = 1500;

class AboutScenario : public ::testing::Test {
 protected:
  explicit AboutScenario(int displayScale = 1) : scale(displayScale) {
    gfx::LoadEmbeddedBitmaps(shell.bitmaps, scale);
    shell.messageWindow = app::CreateMessageWindow(shell);
    shell.playerWindow = desktop.OpenWindow(
        {"player",
         {kPlayerBounds.x, kPlayerBounds.y, kPlayerBounds.width * scale, kPlayerBounds.height * scale}},
        [this](WindowHandle w, const platform::Message& m) { return desktop.HandleByDefault(w, m); });
    desktop.Show(shell.playerWindow);
    shell.windows.showAboutWindow = app::ShowAboutWindow;
  }

  const platform::VirtualWindow& About() const { return *desktop.Window(shell.aboutWindow); }
  // The screen's pixel at the logical window point's top-left corner.
  Point Screen(Point inWindow) const {
    const gfx::Rect bounds = desktop.Bounds(shell.aboutWindow);
    return {bounds.x + inWindow.x * scale, bounds.y + inWindow.y * scale};
  }
  gfx::Rect Device(gfx::Rect r) const {
    return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
  }
  const gfx::Bitmap& Image(std::string_view name) { return *shell.bitmaps.Lookup(name).bitmap; }

  // The window as it should look with `top` on the view's first line,
  // composed row by row from the looped image.
  gfx::Bitmap Expected(int top, std::uint8_t glyphAlpha = 127) {
    gfx::Bitmap frame = Image("A_ABOUT.BMP");
    gfx::BlendImage(frame, {357, 7}, Image("A_CLOSE.BMP"), glyphAlpha);
    for (int row = 0; row < 226; ++row) {
      gfx::BlendRect(frame, {9, 25 + row}, Image("A_CONTENT.BMP"), {0, (top + row) % kCreditsHeight, 354, 1},
                     255);
    }
    return frame;
  }

  void Close() { desktop.Send(shell.aboutWindow, platform::Message(MessageId::Close)); }

  // Device pixels to the logical pixel.
  const int scale;
  platform::VirtualDesktop desktop;
  shell::Shell shell{desktop};
};

// The same scenario at each scale of the test's parameter.
class AboutAtScale : public AboutScenario, public ::testing::WithParamInterface<int> {
 protected:
  AboutAtScale() : AboutScenario(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Scales, AboutAtScale, ::testing::Values(1, 2), test_support::ScaleName);

// At scale 2 the 802 x 544 window no longer fits right of the 642 x 626
// player on the 1920-pixel work area: it goes to its left, held at the
// work area's edge. A row of the scroll is two device rows there.
TEST_P(AboutAtScale, OpensBesideThePlayerAtRestAndScrollsOneRowEvery150Ms) {
  app::ShowAboutWindow(shell, false);
  const gfx::Rect bounds = scale == 1 ? gfx::Rect{921, 320, 401, 272} : gfx::Rect{0, 341, 802, 544};
  EXPECT_EQ(desktop.Bounds(shell.aboutWindow), bounds);
  EXPECT_EQ(desktop.foreground(), shell.aboutWindow);
  EXPECT_EQ(About().frame, Expected(1));  // showing moves the credits on by one row
  desktop.AdvanceBy(149ms);
  EXPECT_EQ(About().frame, Expected(1));
  desktop.AdvanceBy(1ms);
  EXPECT_EQ(About().frame, Expected(2));
  EXPECT_EQ(About().presentedDamage.back(), Device({9, 25, 354, 226}));
  desktop.AdvanceBy(150ms * kCreditsHeight);  // one whole lap
  EXPECT_EQ(About().frame, Expected(2));

  // Asked again, the open window is only brought to the front.
  desktop.BringToFront(shell.playerWindow);
  const WindowHandle open = shell.aboutWindow;
  app::ShowAboutWindow(shell, true);
  EXPECT_EQ(shell.aboutWindow, open);
  EXPECT_EQ(desktop.Bounds(open).topLeft(), bounds.topLeft());
  EXPECT_EQ(desktop.foreground(), open);
}

TEST_F(AboutScenario, TheGlyphLightsUnderThePointerAndClosingItLeavesPlayerAndProcessAlone) {
  app::ShowAboutWindow(shell, true);
  desktop.MovePointer(Screen({364, 12}));  // in the glyph's hit box, off the glyph itself
  EXPECT_EQ(About().cursor, Cursor::Hand);
  desktop.AdvanceBy(400ms);
  EXPECT_EQ(About().frame, Expected(3, 255));

  desktop.PressLeft();
  desktop.ReleaseLeft();
  desktop.AdvanceBy(375ms);
  ASSERT_TRUE(desktop.Exists(shell.aboutWindow));
  std::vector<std::uint8_t> fade = About().presentedAlphas;
  fade.erase(fade.begin(), fade.end() - 15);
  EXPECT_THAT(fade, ElementsAreArray({239, 223, 207, 191, 175, 159, 143, 127, 111, 95, 79, 63, 47, 31, 15}));
  EXPECT_EQ(About().frame, Expected(3, 255));  // no scroll or hover during the fade
  desktop.AdvanceBy(25ms);
  EXPECT_FALSE(desktop.Exists(shell.aboutWindow));
  desktop.RunPending();
  EXPECT_FALSE(desktop.exitCode().has_value());
  EXPECT_TRUE(desktop.Exists(shell.messageWindow));
  EXPECT_TRUE(desktop.IsShown(shell.playerWindow));
}

TEST_P(AboutAtScale, APressWithoutADragChangesNothingAndADragHoldsTheScrollUntilTheRelease) {
  app::ShowAboutWindow(shell, false);
  desktop.MovePointer(Screen({100, 100}));
  desktop.PressLeft();
  desktop.MovePointer(Screen({102, 98}));  // within the drag threshold
  desktop.ReleaseLeft();
  EXPECT_EQ(desktop.capture(), WindowHandle{});
  desktop.AdvanceBy(150ms);
  EXPECT_EQ(About().frame, Expected(2));

  desktop.MovePointer(Screen({100, 100}));
  desktop.PressLeft();
  desktop.MovePointer(Screen({100, 90}));  // decides the drag
  desktop.MovePointer(Screen({100, 60}));
  EXPECT_EQ(About().frame, Expected(42));
  desktop.MovePointer(Screen({100, 500}));  // far below the window: 400 rows back
  EXPECT_EQ(About().frame, Expected(2 - 400 + kCreditsHeight));
  EXPECT_EQ(About().cursor, Cursor::Hand);
  desktop.AdvanceBy(600ms);
  EXPECT_EQ(About().frame, Expected(2 - 400 + kCreditsHeight));

  desktop.ReleaseLeft();  // resumes at once with a one-row step
  EXPECT_EQ(About().frame, Expected(2 - 399 + kCreditsHeight));
  EXPECT_EQ(desktop.capture(), WindowHandle{});
  desktop.AdvanceBy(150ms);
  EXPECT_EQ(About().frame, Expected(2 - 398 + kCreditsHeight));
}

TEST_F(AboutScenario, ADragWhoseCaptureIsTakenAwayEndsAsARelease) {
  app::ShowAboutWindow(shell, false);
  desktop.MovePointer(Screen({100, 100}));
  desktop.PressLeft();
  desktop.MovePointer(Screen({100, 90}));
  desktop.MovePointer(Screen({100, 80}));
  EXPECT_EQ(About().frame, Expected(21));
  desktop.TakeCaptureAway();
  EXPECT_EQ(About().frame, Expected(22));
  desktop.MovePointer(Screen({100, 30}));  // the button still down: no longer a drag
  desktop.AdvanceBy(150ms);
  EXPECT_EQ(About().frame, Expected(23));
  desktop.ReleaseLeft();
  EXPECT_EQ(About().cursor, Cursor::Hand);
  desktop.MovePointer(Screen({200, 260}));
  EXPECT_EQ(About().cursor, Cursor::Arrow);

  // Hidden during a drag: the credits stay frozen until the window is back.
  desktop.MovePointer(Screen({100, 100}));
  desktop.PressLeft();
  desktop.MovePointer(Screen({100, 90}));
  desktop.MovePointer(Screen({100, 99}));
  desktop.Hide(shell.aboutWindow);
  desktop.AdvanceBy(1s);
  EXPECT_EQ(About().frame, Expected(24));
  desktop.ReleaseLeft();
  desktop.Show(shell.aboutWindow);
  EXPECT_EQ(About().frame, Expected(25));
}

TEST_F(AboutScenario, HiddenWithThePlayerTheCreditsFreezeAndTheTrayBringsThemBackOneRowOn) {
  app::ShowAboutWindow(shell, false);
  desktop.AdvanceBy(300ms);
  desktop.Hide(shell.aboutWindow);
  desktop.Hide(shell.playerWindow);
  const int presents = About().presentCount;
  desktop.AdvanceBy(3s);
  EXPECT_EQ(About().presentCount, presents);

  desktop.ClickTray(platform::TrayEvent::LeftPress);
  desktop.RunPending();
  EXPECT_TRUE(desktop.IsShown(shell.aboutWindow));
  EXPECT_EQ(About().frame, Expected(4));
  desktop.AdvanceBy(150ms);
  EXPECT_EQ(About().frame, Expected(5));
}

TEST_F(AboutScenario, ClosedAfterThePlayerWindowTheCreditsEndTheProcessWithCodeZero) {
  app::ShowAboutWindow(shell, true);
  desktop.Destroy(shell.playerWindow);
  Close();
  desktop.AdvanceBy(399ms);
  EXPECT_FALSE(desktop.exitCode().has_value());
  desktop.AdvanceBy(1ms);
  EXPECT_EQ(desktop.exitCode(), 0);
  EXPECT_FALSE(desktop.Exists(shell.messageWindow));
  EXPECT_FALSE(desktop.tray().shown);
}

// The credits take the pointer from x 9 to 361 and y 25 to 249: the hand
// shows there and the arrow just outside.
TEST_P(AboutAtScale, TheCreditsAnswerTheirWholeViewAndNothingAroundIt) {
  app::ShowAboutWindow(shell, false);
  const struct {
    Point at;
    Cursor cursor;
  } points[] = {{{9, 25}, Cursor::Hand},    {{361, 25}, Cursor::Hand},  {{9, 249}, Cursor::Hand},
                {{361, 249}, Cursor::Hand}, {{8, 100}, Cursor::Arrow},  {{362, 100}, Cursor::Arrow},
                {{100, 24}, Cursor::Arrow}, {{100, 250}, Cursor::Arrow}};
  for (const auto& p : points) {
    desktop.MovePointer(Screen({200, 150}));  // the hand first
    desktop.MovePointer(Screen(p.at));
    EXPECT_EQ(About().cursor, p.cursor) << p.at.x << "," << p.at.y;
  }
}

TEST_F(AboutScenario, OpenedAgainAfterACloseTheWindowStartsClean) {
  app::ShowAboutWindow(shell, false);
  desktop.MovePointer(Screen({360, 9}));
  desktop.AdvanceBy(3s);
  desktop.MovePointer(Screen({200, 200}));  // the hand over the credits
  EXPECT_EQ(About().cursor, Cursor::Hand);
  Close();
  desktop.AdvanceBy(400ms);
  ASSERT_FALSE(desktop.Exists(shell.aboutWindow));

  app::ShowAboutWindow(shell, false);
  EXPECT_EQ(About().frame, Expected(1));
  desktop.MovePointer(Screen({200, 201}));
  EXPECT_EQ(About().cursor, Cursor::Hand);
  desktop.MovePointer(Screen({200, 260}));  // below the credits: the caption
  EXPECT_EQ(About().cursor, Cursor::Arrow);
}

}  // namespace
}  // namespace moxvale::about
