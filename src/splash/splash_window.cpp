#include "splash/splash_window.h"

#include <functional>
#include <memory>
#include <utility>

#include "gfx/draw.h"
#include "shell/window_parts.h"
#include "splash/splash_timeline.h"
#include "ui/closing_fade.h"
#include "ui/timer.h"
#include "ui/window.h"

namespace moxvale::splash {

namespace {

using gfx::Point;

class SplashWindow final : public ui::Window {
 public:
  // `introEnded` runs once the splash is gone: the player comes.
  // The composed frame: a blank picture of the bright one's size and scale,
  // which the first frame covers whole. The artwork's background image is
  // never shown, so start-up does not decode it.
  SplashWindow(shell::WindowParts parts, std::function<void()> introEnded, const gfx::BitmapInfo& flash)
      : Window(parts.loop, parts.windows, flash.width, flash.height,
               flash.bitmap != nullptr ? flash.bitmap->scale() : 1),
        bitmaps_(parts.bitmaps),
        destroyed_(std::move(parts.destroyed)),
        introEnded_(std::move(introEnded)),
        base_(parts.bitmaps.Lookup(kBaseImage)),
        flash_(parts.bitmaps.Lookup(kFlashImage)) {
    for (std::size_t i = 0; i < kLayers.size(); ++i) {
      layers_[i] = parts.bitmaps.Lookup(kLayers[i].image);
    }
  }

  void OpenCentred() {
    Open(shell::kProductCaption, CentredOnWorkArea);
    // A click anywhere ends the intro; no part of the splash moves it.
    DisableCaptionMove();
  }

 protected:
  void OnShowChanged(bool shown) override {
    if (!shown) {
      return;
    }
    DrawFirstFrame();
    PresentWhole();
    ticks_.Start(kTickPeriod);
  }

  void OnDestroy() override { destroyed_(handle()); }

  void OnLeftPress(Point) override { loop().Send(handle(), platform::Message(platform::MessageId::Close)); }

  // The fade blocks the thread, so no tick, click or other message can come
  // between its steps; then the window goes and the player comes.
  void OnClose() override {
    ticks_.Stop();
    // The closing fade's schedule, from full strength down, each step held
    // for one of its ticks.
    for (int alpha = ui::ClosingFade::kStartAlpha; alpha >= 0; alpha -= ui::ClosingFade::kStep) {
      PresentWhole(static_cast<std::uint8_t>(alpha));
      loop().SleepUiThread(ui::ClosingFade::kTick);
    }
    // The window's procedure holds this object; keep it through the rest.
    const std::shared_ptr<Window> self = shared_from_this();
    windows().Destroy(handle());
    // Its pictures and its own go before the player's are made.
    ReleasePictures();
    ReleaseBackBuffer();
    introEnded_();
  }

 private:
  void Tick() {
    ++tick_;
    if (tick_ == kCloseTick) {
      loop().Send(handle(), platform::Message(platform::MessageId::Close));
      return;
    }
    if (tick_ > kLastFrameTick) {
      return;  // the last frame holds
    }
    DrawFrame(tick_);
    PresentWhole();
    if (tick_ == kLastFrameTick) {
      ReleasePictures();  // the last frame is composed; only the back buffer is shown again
    }
  }

  void Blend(const gfx::BitmapInfo& image, Point at, std::uint8_t alpha) {
    if (image.bitmap != nullptr && alpha != 0) {
      gfx::BlendImage(backBuffer(), at, *image.bitmap, alpha);
    }
  }
  void Copy(const gfx::BitmapInfo& image) {
    if (image.bitmap != nullptr) {
      gfx::CopyImage(backBuffer(), {0, 0}, *image.bitmap);
    }
  }

  void DrawFirstFrame() {
    Copy(flash_);
    Blend(layers_.back(), kLabelLayer.at, 255);
  }

  void DrawFrame(int tick) {
    Copy(base_);
    const LayerAlphas alphas = LayerAlphasAt(tick);
    for (std::size_t i = 0; i < kLayers.size(); ++i) {
      Blend(layers_[i], kLayers[i].at, alphas[i]);
    }
  }

  // The intro runs once: its pictures go once its last frame is composed, or
  // when a click ends it sooner, before the player window comes (the store
  // keeps empty entries). The hold and the fade show the back buffer only.
  void ReleasePictures() {
    for (std::size_t i = 0; i < kLayers.size(); ++i) {
      bitmaps_.Release(kLayers[i].image);
      layers_[i] = {};
    }
    bitmaps_.Release(kBaseImage);
    bitmaps_.Release(kFlashImage);
    bitmaps_.Release(kBackgroundImage);
    base_ = {};
    flash_ = {};
  }

  gfx::BitmapStore& bitmaps_;
  std::function<void(platform::WindowHandle)> destroyed_;
  std::function<void()> introEnded_;
  gfx::BitmapInfo base_;
  gfx::BitmapInfo flash_;
  std::array<gfx::BitmapInfo, kLayers.size()> layers_;
  int tick_ = 0;
  ui::Timer ticks_{*this, timer::kTick, [this] { Tick(); }};
};

}  // namespace

platform::WindowHandle OpenSplashWindow(shell::WindowParts parts, std::function<void()> introEnded) {
  const gfx::BitmapInfo& flash = parts.bitmaps.Lookup(kFlashImage);
  platform::WindowSystem& windows = parts.windows;
  auto window = std::make_shared<SplashWindow>(std::move(parts), std::move(introEnded), flash);
  window->OpenCentred();
  windows.Show(window->handle());
  return window->handle();
}

}  // namespace moxvale::splash
