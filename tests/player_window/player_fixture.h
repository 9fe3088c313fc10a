#pragma once

// The player window from start-up on, on the in-memory desktop and the fake
// audio library: three entries (a remake, a module, a remake), the player
// shown at once, the images decoded as the program does (the controls' at
// their lookups), the pristine images for expected pixels; at a display
// scale (1 unless given), where the test speaks in logical pixels and the
// desktop answers in device pixels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup.h"
#include "app/window_hooks.h"
#include "gfx/draw.h"
#include "gfx/embedded_artwork.h"
#include "platform/virtual/virtual_desktop.h"
#include "player_window/player_layout.h"
#include "player_window/player_window.h"
#include "support/fake_audio_library.h"

namespace moxvale::player_window::testing {

using namespace std::chrono_literals;
using namespace player_layout;
using platform::Milliseconds;
using platform::WindowHandle;
using shell::Shell;
using test_support::FakeAudioLibrary;

constexpr std::string_view kPlaylist =
    "#EXTM3U\n"
    "#EXTINF:10,1,One,Composer,Remaker\n"
    "one.ogg\n"
    "#EXTINF:20,2,Two,Composer\n"
    "two.xm\n"
    "#EXTINF:30,3,Three,Writer,Redoer\n"
    "three.ogg\n";

class PlayerWindowTest : public ::testing::Test {
 protected:
  explicit PlayerWindowTest(int displayScale = 1) : scale(displayScale) {
    audio.AddFile("one.ogg", FakeAudioLibrary::FileKind::Stream, 10.0);
    audio.AddFile("two.xm", FakeAudioLibrary::FileKind::Module, 20.0);
    audio.AddFile("three.ogg", FakeAudioLibrary::FileKind::Stream, 30.0);
    desktop.SetClockListener([this](Milliseconds elapsed) { audio.AdvanceMs(elapsed.count()); });
    desktop.SetWorkArea({0, 30, 1280, 994});
    shell.windows.createPlayerWindow = [this](Shell& s) {
      window = PlayerWindow::Create(app::PlayerWindowParts(s));
      return window->handle();
    };
    shell.windows.showAboutWindow = [this](Shell& s, bool centred) {
      aboutRequests.push_back(centred);
      if (!s.windowSystem().Exists(s.aboutWindow)) {
        s.aboutWindow = desktop.OpenWindow({"about", {0, 0, 10, 10}}, [this](WindowHandle w, const auto& m) {
          return desktop.HandleByDefault(w, m);
        });
      }
      s.windowSystem().Show(s.aboutWindow);
      s.windowSystem().BringToFront(s.aboutWindow);
    };
    // The program's own: the controls' pictures wait for their lookups.
    shell.windows.decodedWhenShown = app::ProgramWindows().decodedWhenShown;
    gfx::LoadEmbeddedBitmaps(pristine, scale);
  }

  ~PlayerWindowTest() override { shell.engine.reset(); }

  // Start-up without a splash: the player window shows at once.
  void Start(std::string_view playlist = kPlaylist) {
    ASSERT_EQ(app::Startup(
                  shell, audio,
                  {{"moxvale2"}, ::testing::TempDir() + "/none", std::as_bytes(std::span(playlist)), scale}),
              std::nullopt);
    ASSERT_NE(window, nullptr);
  }

  WindowHandle handle() const { return window->handle(); }
  const platform::VirtualWindow& state() const { return *desktop.Window(handle()); }
  const PlayerWindow::Controls& controls() const { return window->controls(); }
  // The screen's pixel at the logical window point's top-left corner.
  platform::Point Screen(ui::Point p) const {
    return desktop.WindowToScreen(handle(), {p.x * scale, p.y * scale});
  }
  // A logical rectangle of the window in device pixels.
  platform::Rect Device(ui::Rect r) const {
    return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
  }
  void Click(ui::Point p) {
    desktop.MovePointer(Screen(p));
    desktop.PressLeft();
    desktop.ReleaseLeft();
  }
  const gfx::Bitmap& Image(const char* name) { return *pristine.Lookup(name).bitmap; }
  // The skin with `image` blended at `at` with `alpha`, cut to the image's
  // rectangle, against the same rectangle of the last presented frame.
  ::testing::AssertionResult ShowsBlended(const char* name, ui::Point at, std::uint8_t alpha) {
    const gfx::Bitmap& image = Image(name);
    gfx::Bitmap expected = Image("M_PLAYER.BMP");
    // The product logo, made before the publisher logo, reaches into its
    // area: the publisher logo saved it as its background.
    gfx::CopyImage(expected, kProductLogoImage.topLeft(), Image("M_MOXVALE.BMP"));
    gfx::BlendImage(expected, at, image, alpha);
    for (int y = at.y * scale; y < at.y * scale + image.height(); ++y) {
      for (int x = at.x * scale; x < at.x * scale + image.width(); ++x) {
        if (state().frame.at(x, y) != expected.at(x, y)) {
          return ::testing::AssertionFailure() << name << " differs at " << x << "," << y;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Device pixels to the logical pixel.
  const int scale;
  platform::VirtualDesktop desktop;
  FakeAudioLibrary audio;
  Shell shell{desktop};
  gfx::BitmapStore pristine;
  std::shared_ptr<PlayerWindow> window;
  std::vector<bool> aboutRequests;
};

// The same fixture at each scale of the test's parameter.
class PlayerWindowAtScale : public PlayerWindowTest, public ::testing::WithParamInterface<int> {
 protected:
  PlayerWindowAtScale() : PlayerWindowTest(GetParam()) {}
};

}  // namespace moxvale::player_window::testing
