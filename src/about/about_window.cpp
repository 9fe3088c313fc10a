#include "about/about_window.h"

#include <memory>
#include <utility>

#include "about/about_placement.h"
#include "about/credits_view.h"
#include "shell/windows_gone.h"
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

// A fresh copy of the panel for each opening, so every window starts from
// the untouched picture.
std::shared_ptr<gfx::Bitmap> PanelCopy(gfx::BitmapStore& bitmaps) {
  const gfx::BitmapInfo& panel = bitmaps.Lookup(kPanelImage);
  return panel.bitmap != nullptr ? std::make_shared<gfx::Bitmap>(*panel.bitmap) : nullptr;
}

class AboutWindow final : public ui::Window {
 public:
  explicit AboutWindow(app::Shell& shell)
      : Window(shell.desktop, PanelCopy(shell.bitmaps)),
        shell_(shell),
        closeButton_(*this, kCloseHitBox, kCloseGlyphAt, shell.bitmaps.Lookup(kCloseImage),
                     TIMER_ABOUT_CLOSE_HOVER),
        credits_(backBuffer(), shell.bitmaps.Lookup(kCreditsImage)) {
    AddClickable(closeButton_.hitRegion());
    AddClickable(credits_.hitRegion());
  }

  using Window::Open;

 protected:
  void OnShowChanged(bool shown) override {
    if (!shown) {
      StopTimer(TIMER_ABOUT_SCROLL);
      return;
    }
    StartTimer(TIMER_ABOUT_SCROLL, kScrollPeriod);
    credits_.scroll().Step();
    credits_.Draw();
    PresentWhole();
  }

  void OnTimer(platform::TimerId id) override {
    if (id == TIMER_ABOUT_CLOSE_HOVER) {
      closeButton_.HoverStep();
    } else if (id == TIMER_ABOUT_SCROLL) {
      ScrollOneRow();
    }
  }

  void OnPointerMove(Point point) override {
    if (credits_.scroll().dragging()) {
      credits_.scroll().DragTo(point.y);
      RedrawCredits();
    }
    closeButton_.StartHover(point);
  }

  void OnLeftPress(Point point) override {
    if (closeButton_.Contains(point)) {
      desktop().Send(handle(), platform::Message(MessageId::Close));
    } else if (credits_.Contains(point)) {
      // A press released without a drag leaves the scroll alone.
      WhenDragged(point, [this, point] {
        if (!credits_.scroll().dragging()) {
          BeginDrag(point.y);
        }
      });
    }
  }

  void OnLeftRelease(Point) override {
    if (credits_.scroll().dragging()) {
      desktop().ReleasePointer();
      EndDrag();
    }
  }

  // A drag whose capture is taken away ends as if the button went up
  // (otherwise the credits would stand still until some later release).
  void OnCaptureLost() override {
    if (credits_.scroll().dragging()) {
      EndDrag();
    }
  }

  bool HoldsHandCursor() const override { return credits_.scroll().dragging(); }

  void OnClose() override { StartClosingFade(); }

  // With the player window gone, the credits were the last window.
  void OnDestroy() override { app::WindowDestroyed(shell_, handle()); }

 private:
  void BeginDrag(int y) {
    StopTimer(TIMER_ABOUT_SCROLL);  // the scroll stands still during the drag
    credits_.scroll().BeginDrag(y);
    desktop().CapturePointer(handle());
  }

  // The automatic scroll resumes at once with a one-row step; a window
  // hidden meanwhile resumes when it is shown again.
  void EndDrag() {
    credits_.scroll().EndDrag();
    if (desktop().IsShown(handle())) {
      StartTimer(TIMER_ABOUT_SCROLL, kScrollPeriod);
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

  app::Shell& shell_;
  ui::WindowButton closeButton_;
  CreditsView credits_;
};

}  // namespace

void ShowAboutWindow(app::Shell& shell, bool centred) {
  platform::Desktop& desktop = shell.desktop;
  if (!desktop.Exists(shell.aboutWindow)) {
    auto window = std::make_shared<AboutWindow>(shell);
    const Rect workArea = desktop.WorkArea();
    const Rect player = desktop.Exists(shell.playerWindow) ? desktop.Bounds(shell.playerWindow) : workArea;
    const Rect size = window->frame();
    window->Open(app::kProductCaption,
                 AboutWindowPosition(player, workArea, size.width, size.height, centred));
    shell.aboutWindow = window->handle();
  }
  desktop.Show(shell.aboutWindow);
  desktop.BringToFront(shell.aboutWindow);
}

}  // namespace moxvale::about
