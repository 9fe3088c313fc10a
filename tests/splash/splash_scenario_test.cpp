// The intro on the in-memory desktop, from start-up to the player window:
// the frames on the telling ticks, the hold that presents nothing, the
// blocking fade, a click that ends it early, and the credits that only a
// first run opens.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "about/about_window.h"
#include "app/startup.h"
#include "app/window_hooks.h"
#include "gfx/draw.h"
#include "gfx/embedded_artwork.h"
#include "platform/virtual/virtual_desktop.h"
#include "splash/splash_timeline.h"
#include "splash/splash_window.h"
#include "support/fake_audio_library.h"
#include "support/scale_name.h"

namespace moxvale::splash {
namespace {

using namespace std::chrono_literals;
using platform::Milliseconds;
using platform::WindowHandle;
using test_support::FakeAudioLibrary;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::string_view kPlaylist = "#EXTM3U\n#EXTINF:300,1,One,Composer,Remaker\none.ogg\n";
constexpr gfx::Rect kPlayerBounds{800, 370, 321, 313};

class SplashScenario : public ::testing::Test {
 protected:
  explicit SplashScenario(int displayScale = 1) : scale(displayScale) {
    audio.AddFile("one.ogg", FakeAudioLibrary::FileKind::Stream, 300.0);
    desktop.SetClockListener([this](Milliseconds elapsed) {
      audio.AdvanceMs(elapsed.count());
      // The fade sleeps after each present: the splash as last seen, kept
      // past its destruction.
      if (const platform::VirtualWindow* window = desktop.Window(splash)) {
        lastSeen = *window;
      }
    });
    // The player window is another window's business; a plain one stands in.
    shell.windows.createPlayerWindow = [](shell::Shell& s) {
      return s.windowSystem().OpenWindow({"player", kPlayerBounds},
                                         [&s](WindowHandle w, const platform::Message& m) {
                                           return s.windowSystem().HandleByDefault(w, m);
                                         });
    };
    shell.windows.createSplashWindow = app::CreateSplashWindow;
    shell.windows.showAboutWindow = app::ShowAboutWindow;
    shell.windows.decodedWhenShown = about::IsAboutImage;
    gfx::LoadEmbeddedBitmaps(pristine, scale);
  }

  void Start(bool firstRun = false) {
    desktop.SetFirstRunMarker(!firstRun);
    ASSERT_EQ(app::Startup(
                  shell, audio,
                  {{"moxvale2"}, ::testing::TempDir() + "/none", std::as_bytes(std::span(kPlaylist)), scale}),
              std::nullopt);
    splash = shell.splashWindow;
  }

  // Ticks of the splash timer from the show.
  void AdvanceTicks(int ticks) { desktop.AdvanceBy(ticks * kTickPeriod); }

  const platform::VirtualWindow& Splash() const { return *desktop.Window(splash); }
  // The images as painted (the splash's pictures go with it).
  const gfx::Bitmap& Image(std::string_view name) { return *pristine.Lookup(name).bitmap; }

  // A frame composed here from the layers' alphas written out.
  gfx::Bitmap Frame(std::string_view base,
                    std::initializer_list<std::pair<std::size_t, std::uint8_t>> layers) {
    gfx::Bitmap frame = Image(base);
    for (const auto& [layer, alpha] : layers) {
      gfx::BlendImage(frame, kLayers[layer].at, Image(kLayers[layer].image), alpha);
    }
    gfx::BlendImage(frame, kLabelLayer.at, Image(kLabelLayer.image), 255);
    return frame;
  }
  gfx::Bitmap FirstFrame() { return Frame(kFlashImage, {}); }
  gfx::Bitmap FinalFrame() { return Frame(kBaseImage, {{2, 47}, {3, 255}, {4, 112}, {5, 255}}); }

  std::vector<std::uint8_t> FadeAlphas() const {
    std::vector<std::uint8_t> alphas;
    for (int alpha = 255; alpha >= 0; alpha -= 16) {
      alphas.push_back(static_cast<std::uint8_t>(alpha));
    }
    return alphas;
  }

  // The fade after `presents` frames of the animation: the frame on screen
  // at 255, 239, ... 15, 25 ms apart, blocking the thread for 400 ms.
  void ExpectFadedOut(const gfx::Bitmap& frame, int presents) {
    ASSERT_TRUE(lastSeen.has_value());
    EXPECT_EQ(lastSeen->frame, frame);
    const std::vector<std::uint8_t>& alphas = lastSeen->presentedAlphas;
    ASSERT_EQ(alphas.size(), static_cast<std::size_t>(presents) + 16);
    EXPECT_THAT(std::vector(alphas.end() - 16, alphas.end()), ElementsAreArray(FadeAlphas()));
    EXPECT_EQ(desktop.slept(), 400ms);
  }

  // Device pixels to the logical pixel.
  const int scale;
  platform::VirtualDesktop desktop;
  FakeAudioLibrary audio;
  shell::Shell shell{desktop};
  gfx::BitmapStore pristine;
  WindowHandle splash;
  std::optional<platform::VirtualWindow> lastSeen;
};

// The same scenario at each scale of the test's parameter: the picture is
// painted at the scale, the timeline is the same.
class SplashAtScale : public SplashScenario, public ::testing::WithParamInterface<int> {
 protected:
  SplashAtScale() : SplashScenario(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Scales, SplashAtScale, ::testing::Values(1, 2), test_support::ScaleName);

TEST_P(SplashAtScale, ShowsTheBrightPictureCentredOnTheWorkAreaWhileTheFirstTrackSounds) {
  desktop.SetWorkArea({40, 0, 1880, 1050});
  Start();
  EXPECT_TRUE(desktop.IsShown(splash));
  const int width = 481 * scale;
  const int height = 300 * scale;
  EXPECT_EQ(Splash().bounds, (gfx::Rect{40 + (1880 - width) / 2, (1050 - height) / 2, width, height}));
  EXPECT_EQ(Splash().presentCount, 1);
  EXPECT_EQ(Splash().frame, FirstFrame());
  EXPECT_TRUE(shell.engine->IsPlaying());
  EXPECT_FALSE(desktop.IsShown(shell.playerWindow));
  // The background picture is never shown: start-up does not decode it.
  EXPECT_FALSE(shell.bitmaps.entries().contains(kBackgroundImage));
}

TEST_P(SplashAtScale, AnimatesOnTicksOneTo128ThenHoldsWithoutPresentingAndFadesOutAtTick158) {
  Start();
  AdvanceTicks(64);
  EXPECT_EQ(Splash().frame, Frame(kBaseImage, {{0, 252}, {1, 128}, {2, 47}, {3, 60}}));
  std::vector<std::weak_ptr<gfx::Bitmap>> pictures;
  for (const std::string_view image : {kBaseImage, kFlashImage, kLayers[0].image, kLabelLayer.image}) {
    pictures.push_back(shell.bitmaps.Lookup(image).bitmap);
  }
  AdvanceTicks(63);
  EXPECT_FALSE(pictures.front().expired()) << "tick 127 still composes a frame";
  AdvanceTicks(1);
  EXPECT_EQ(Splash().presentCount, 129);
  EXPECT_EQ(Splash().frame, FinalFrame());
  // The last frame is composed: the pictures are gone, store and window alike.
  for (const std::weak_ptr<gfx::Bitmap>& picture : pictures) {
    EXPECT_TRUE(picture.expired());
  }

  AdvanceTicks(29);  // ticks 129 to 157
  EXPECT_EQ(Splash().presentCount, 129);
  EXPECT_FALSE(desktop.IsShown(shell.playerWindow));

  desktop.AdvanceBy(kTickPeriod - 1ms);
  ASSERT_TRUE(desktop.Exists(splash));
  desktop.AdvanceBy(1ms);  // tick 158, 6.32 s after the show
  EXPECT_FALSE(desktop.Exists(splash));
  EXPECT_EQ(desktop.Now(), 6320ms + 400ms);
  ExpectFadedOut(FinalFrame(), 129);
  EXPECT_TRUE(desktop.IsShown(shell.playerWindow));
  EXPECT_EQ(desktop.tray().tooltip, "Moxvale #2 - \"One\" by Remaker / Composer");
  EXPECT_TRUE(shell.playback.remakeMode());
  EXPECT_FALSE(desktop.Exists(shell.aboutWindow));  // a later run
  for (const std::string_view image : {kBackgroundImage, kBaseImage, kFlashImage, kLabelLayer.image}) {
    EXPECT_FALSE(shell.bitmaps.Lookup(image).bitmap) << image << " kept after the intro";
  }
  EXPECT_TRUE(shell.bitmaps.Lookup("M_PLAYER.BMP").bitmap);
}

// The final frame composed from the intro's own figures, names and places
// written out: the dark base, the glow at (148, 81) at 47, the cells at
// (157, 85), the analyzer's shadow at (52, 213) at 112, the analyzer at
// (51, 212) and the name at (20, 259).
TEST_P(SplashAtScale, TheLayersLieWhereTheIntroPlacesThem) {
  Start();
  AdvanceTicks(128);
  gfx::Bitmap expected = Image("S_DARKFLASH.BMP");
  const struct {
    const char* image;
    gfx::Point at;
    std::uint8_t alpha;
  } layers[] = {{"S_CELLSSMOOTH.BMP", {148, 81}, 47},
                {"S_CELLS.BMP", {157, 85}, 255},
                {"S_ANALYZERSHADOW.BMP", {52, 213}, 112},
                {"S_ANALYZER.BMP", {51, 212}, 255},
                {"S_LABEL.BMP", {20, 259}, 255}};
  for (const auto& layer : layers) {
    gfx::BlendImage(expected, layer.at, Image(layer.image), layer.alpha);
  }
  EXPECT_EQ(Splash().frame, expected);
}

TEST_F(SplashScenario, AClickBeforeTheFirstTickFadesOutTheBrightPictureAtOnce) {
  Start();
  desktop.MovePointer({Splash().bounds.x + 5, Splash().bounds.y + 290});
  desktop.PressLeft();
  desktop.ReleaseLeft();
  EXPECT_FALSE(desktop.Exists(splash));
  EXPECT_EQ(desktop.Now(), 400ms);
  ExpectFadedOut(FirstFrame(), 1);
  EXPECT_TRUE(desktop.IsShown(shell.playerWindow));
  // No tick of the splash comes afterwards.
  desktop.AdvanceBy(1s);
  EXPECT_EQ(lastSeen->presentCount, 17);
}

TEST_F(SplashScenario, AClickDuringTheHoldFadesOutTheFinalFrameAndATrayMenuWaitsForTheEnd) {
  Start();
  AdvanceTicks(140);
  desktop.ClickTray(platform::TrayEvent::RightPress);
  desktop.RunPending();
  EXPECT_EQ(desktop.menusShown(), 0);

  desktop.MovePointer({Splash().bounds.x + 240, Splash().bounds.y + 150});
  desktop.PressLeft();
  EXPECT_FALSE(desktop.Exists(splash));
  ExpectFadedOut(FinalFrame(), 129);
  desktop.ReleaseLeft();
  desktop.ClickTray(platform::TrayEvent::RightPress);
  desktop.RunPending();
  EXPECT_EQ(desktop.menusShown(), 1);
}

// The credits' images are decoded only when the about window first opens.
TEST_F(SplashScenario, OnlyTheFirstRunOpensTheCreditsCentredOverThePlayerWindow) {
  Start(/*firstRun=*/true);
  EXPECT_FALSE(shell.bitmaps.entries().contains("A_CONTENT.BMP")) << "decoded before the credits open";
  AdvanceTicks(158);
  ASSERT_TRUE(desktop.IsShown(shell.aboutWindow));
  ASSERT_TRUE(shell.bitmaps.Lookup("A_CONTENT.BMP").bitmap);
  EXPECT_TRUE(*shell.bitmaps.Lookup("A_CONTENT.BMP").bitmap == *pristine.Lookup("A_CONTENT.BMP").bitmap);
  const gfx::Rect about = desktop.Bounds(shell.aboutWindow);
  EXPECT_EQ(about, (gfx::Rect{(800 + 1121 - 401) / 2, (370 + 683 - 272) / 2, 401, 272}));
  EXPECT_EQ(desktop.foreground(), shell.aboutWindow);
}

}  // namespace
}  // namespace moxvale::splash
