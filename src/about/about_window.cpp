#include "about/about_window.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "about/about_placement.h"
#include "about/credits_view.h"
#include "shell/window_parts.h"
#include "ui/control.h"
#include "ui/drag.h"
#include "ui/timer.h"
#include "ui/window.h"
#include "ui/window_button.h"

namespace moxvale::about {

namespace {

using gfx::Point;
using gfx::Rect;
using platform::MessageId;

constexpr const char* kPanelImage = "A_ABOUT.BMP";
constexpr const char* kCloseImage = "A_CLOSE.BMP";
constexpr const char* kCreditsImage = "A_CONTENT.BMP";
// The glyph is drawn at (357, 7); it reacts in a larger box around it.
constexpr Point kCloseGlyphAt{357, 7};
constexpr Rect kCloseHitBox = Rect::FromEdges(354, 4, 366, 14);

// Each opening starts from the untouched panel: the window's picture is a
// fresh copy of it.
const gfx::Bitmap& Panel(gfx::BitmapStore& bitmaps) {
  static const gfx::Bitmap kNone;
  const gfx::BitmapInfo& panel = bitmaps.Lookup(kPanelImage);
  return panel.bitmap != nullptr ? *panel.bitmap : kNone;
}

// The credits as the pointer reaches them: a drag moves them.
class CreditsArea final : public ui::Control {
 public:
  CreditsArea(ui::Window& window, const gfx::Region& shape, ui::Drag::Steps steps)
      : Control(window, shape), drag_(*this, window, std::move(steps)) {}

  // A press released without a drag leaves the scroll alone. A drag whose
  // capture is taken away ends as if the button went up (otherwise the
  // credits would stand still until some later release).
  void OnPress(Point point) override { drag_.Press(point); }
  void OnDrag(Point point) override { drag_.Move(point); }
  void OnRelease(Point point) override { drag_.Release(point); }
  void OnCaptureLost() override { drag_.CaptureLost(); }

 private:
  ui::Drag drag_;
};

class AboutWindow final : public ui::Window {
 public:
  explicit AboutWindow(shell::WindowParts parts)
      : Window(parts.loop, parts.windows, Panel(parts.bitmaps)),
        destroyed_(std::move(parts.destroyed)),
        closeButton_(*this, kCloseHitBox, kCloseGlyphAt, parts.bitmaps.Lookup(kCloseImage),
                     timer::kCloseGlyphHover,
                     [this] { loop().Send(handle(), platform::Message(MessageId::Close)); }),
        credits_(backBuffer(), parts.bitmaps.Lookup(kCreditsImage)),
        creditsArea_(*this, credits_.hitRegion(),
                     {.begin = [this](Point start) { BeginDrag(start.y); },
                      .move =
                          [this](Point point) {
                            credits_.scroll().DragTo(point.y);
                            RedrawCredits();
                          },
                      .end = [this](Point) { EndDrag(); }}),
        scrollTimer_(*this, timer::kScroll, [this] { ScrollOneRow(); }) {}

  using Window::Open;

 protected:
  void OnShowChanged(bool shown) override {
    if (!shown) {
      scrollTimer_.Stop();
      return;
    }
    scrollTimer_.Start(kScrollPeriod);
    credits_.scroll().Step();
    credits_.Draw();
    PresentWhole();
  }

  void OnClose() override { StartClosingFade(); }

  // With the player window gone, the credits were the last window.
  void OnDestroy() override { destroyed_(handle()); }

 private:
  void BeginDrag(int y) {
    scrollTimer_.Stop();  // the scroll stands still during the drag
    credits_.scroll().BeginDrag(y);
  }

  // The automatic scroll resumes at once with a one-row step; a window
  // hidden meanwhile resumes when it is shown again.
  void EndDrag() {
    credits_.scroll().EndDrag();
    if (windows().IsShown(handle())) {
      scrollTimer_.Start(kScrollPeriod);
      ScrollOneRow();
    }
  }

  void ScrollOneRow() {
    credits_.scroll().Step();
    RedrawCredits();
  }

  void RedrawCredits() {
    credits_.Draw();
    Present(CreditsView::kBox);
  }

  std::function<void(platform::WindowHandle)> destroyed_;
  ui::WindowButton closeButton_;
  CreditsView credits_;
  CreditsArea creditsArea_;
  ui::Timer scrollTimer_;
};

}  // namespace

bool IsAboutImage(std::string_view name) {
  return name == kPanelImage || name == kCloseImage || name == kCreditsImage;
}

platform::WindowHandle ShowAboutWindow(shell::WindowParts parts, platform::WindowHandle open,
                                       platform::WindowHandle player, bool centred) {
  platform::WindowSystem& windows = parts.windows;
  platform::WindowHandle shown = open;
  if (!windows.Exists(shown)) {
    auto window = std::make_shared<AboutWindow>(std::move(parts));
    const std::optional<Rect> playerBounds =
        windows.Exists(player) ? std::optional(windows.Bounds(player)) : std::nullopt;
    window->Open(shell::kProductCaption, [playerBounds, centred](Rect workArea, int width, int height) {
      return AboutWindowPosition(playerBounds.value_or(workArea), workArea, width, height, centred);
    });
    shown = window->handle();
  }
  windows.Show(shown);
  windows.BringToFront(shown);
  return shown;
}

}  // namespace moxvale::about
