#pragma once

// A plain window on the ui base for tests: a 40 x 30 opaque back buffer
// (logical pixels, at a chosen scale) at (100, 50) on the in-memory
// desktop, shown, that records its presses and fades out when asked to
// close.

#include <functional>
#include <memory>
#include <vector>

#include "platform/virtual/virtual_desktop.h"
#include "ui/control.h"
#include "ui/window.h"

namespace moxvale::ui::testing {

class TestWindow : public Window {
 public:
  static constexpr Point kTopLeft{100, 50};

  static constexpr Rect kFrame{0, 0, 40, 30};

  static std::shared_ptr<TestWindow> OpenShown(platform::VirtualDesktop& desktop, int scale = 1) {
    auto window = std::make_shared<TestWindow>(desktop, scale);
    for (std::uint32_t& pixel : window->backBuffer().pixels()) {
      pixel = gfx::Argb(255, 40, 20, 60);
    }
    window->Open("test", [](Rect, int, int) { return kTopLeft; });
    desktop.Show(window->handle());
    window->PresentWhole();
    return window;
  }

  TestWindow(platform::VirtualDesktop& desktop, int scale)
      : Window(desktop, desktop, kFrame.width, kFrame.height, scale) {}
  // Not opened, holding a copy of `picture`.
  TestWindow(platform::VirtualDesktop& desktop, const gfx::Bitmap& picture)
      : Window(desktop, desktop, picture) {}

  using Window::DisableCaptionMove;
  using Window::StartClosingFade;

  // A control over `region` that records the presses on it and every
  // pointer move over the window, as the window itself records presses
  // elsewhere.
  class Probe final : public Control {
   public:
    Probe(TestWindow& window, gfx::Region region) : Control(window, std::move(region)), owner_(window) {}
    bool StartHover(Point point) override {
      owner_.moves.push_back(point);
      return false;
    }
    void OnPress(Point point) override { owner_.Pressed(point); }

   private:
    TestWindow& owner_;
  };

  Probe& AddProbe(gfx::Region region) {
    return *probes_.emplace_back(std::make_unique<Probe>(*this, std::move(region)));
  }

  std::vector<Point> presses;
  std::vector<Point> moves;
  int destroyed = 0;
  std::function<void(Point)> onPress;

 protected:
  void OnLeftPress(Point point) override { Pressed(point); }
  void OnClose() override { StartClosingFade(); }
  void OnDestroy() override { ++destroyed; }

 private:
  void Pressed(Point point) {
    presses.push_back(point);
    if (onPress) {
      onPress(point);
    }
  }

  std::vector<std::unique_ptr<Probe>> probes_;
};

// Window coordinates (logical pixels at `scale`) to the desktop's screen.
inline platform::Point Screen(Point window, int scale = 1) {
  return {TestWindow::kTopLeft.x + window.x * scale, TestWindow::kTopLeft.y + window.y * scale};
}

}  // namespace moxvale::ui::testing
