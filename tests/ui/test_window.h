#pragma once

// A plain window on the ui base for tests: a 40 x 30 opaque back buffer at
// (100, 50) on the in-memory desktop, shown, that records its presses and
// fades out when asked to close.

#include <functional>
#include <memory>
#include <vector>

#include "platform/virtual/virtual_desktop.h"
#include "ui/window.h"

namespace moxvale::ui::testing {

class TestWindow : public Window {
 public:
  static constexpr Point kTopLeft{100, 50};

  static std::shared_ptr<TestWindow> OpenShown(platform::VirtualDesktop& desktop) {
    auto buffer = std::make_shared<gfx::Bitmap>(40, 30);
    for (std::uint32_t& pixel : buffer->pixels()) {
      pixel = gfx::Argb(255, 40, 20, 60);
    }
    auto window = std::make_shared<TestWindow>(desktop, std::move(buffer));
    window->Open("test", kTopLeft);
    desktop.Show(window->handle());
    window->PresentWhole();
    return window;
  }

  TestWindow(platform::Desktop& desktop, std::shared_ptr<gfx::Bitmap> buffer)
      : Window(desktop, std::move(buffer)) {}

  using Window::AddClickable;
  using Window::DisableCaptionMove;
  using Window::StartClosingFade;

  std::vector<Point> presses;
  std::vector<Point> moves;
  bool holdHand = false;
  int destroyed = 0;
  std::function<void(Point)> onPress;
  std::function<void(Point)> onMove;
  std::function<void(platform::TimerId)> onTimer;

 protected:
  void OnLeftPress(Point point) override {
    presses.push_back(point);
    if (onPress) {
      onPress(point);
    }
  }
  void OnPointerMove(Point point) override {
    moves.push_back(point);
    if (onMove) {
      onMove(point);
    }
  }
  void OnTimer(platform::TimerId id) override {
    if (onTimer) {
      onTimer(id);
    }
  }
  void OnClose() override { StartClosingFade(); }
  void OnDestroy() override { ++destroyed; }
  bool HoldsHandCursor() const override { return holdHand; }
};

// Window coordinates to the desktop's screen.
inline platform::Point Screen(Point window) {
  return {TestWindow::kTopLeft.x + window.x, TestWindow::kTopLeft.y + window.y};
}

}  // namespace moxvale::ui::testing
