#include "app/window_hooks.h"

#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "about/about_window.h"
#include "embedded_resources.h"
#include "gfx/label_font.h"
#include "shell/tray.h"
#include "splash/splash_timeline.h"
#include "splash/splash_window.h"

namespace moxvale::app {

namespace {

// The player's pictures (its skin and its controls'), and the font
// configuration its labels need, loaded on a thread of their own once the
// intro has let go of its pictures (after its last frame, well before its
// close): the two sets of pictures are never resident together, and the
// player's first show, at the intro's end, finds them ready. A show that comes sooner (a tray
// click, a click that ends the intro) loads them itself, or waits for a
// loading already under way.
class PlayerPicturesAhead {
 public:
  explicit PlayerPicturesAhead(gfx::BitmapStore& bitmaps) : bitmaps_(bitmaps) {}
  PlayerPicturesAhead(const PlayerPicturesAhead&) = delete;
  PlayerPicturesAhead& operator=(const PlayerPicturesAhead&) = delete;

  // Begins `delay` from now, unless the show came first (or the window is
  // gone).
  static void StartAfter(const std::shared_ptr<PlayerPicturesAhead>& self, platform::EventLoop& loop,
                         platform::Milliseconds delay) {
    loop.StartThreadTimer(delay, [&loop, weak = std::weak_ptr(self)](platform::ThreadTimerId id) {
      loop.StopThreadTimer(id);
      if (const std::shared_ptr<PlayerPicturesAhead> ahead = weak.lock()) {
        ahead->Begin();
      }
    });
  }

  // The first show: what is loaded goes to the store. When nothing is
  // under way yet, this thread decodes the pictures while another loads the
  // font configuration.
  void Take() {
    taken_ = true;
    std::vector<gfx::BitmapStore::Decoded> images;
    if (decoding_.valid()) {
      images = decoding_.get();
    } else {
      std::future<void> fonts = std::async(std::launch::async, gfx::LabelFont::Preload);
      images = bitmaps_.DecodeAhead(player_window::IsPlayerImage)();
      fonts.get();
    }
    bitmaps_.Adopt(std::move(images));
    // Read once more, the resources' pages of the executable leave memory
    // again.
    resources::ReleaseResidentPages();
  }

 private:
  void Begin() {
    if (taken_) {
      return;
    }
    decoding_ = std::async(std::launch::async, [decode = bitmaps_.DecodeAhead(player_window::IsPlayerImage)] {
      gfx::LabelFont::Preload();
      return decode();
    });
  }

  gfx::BitmapStore& bitmaps_;
  bool taken_ = false;
  std::future<std::vector<gfx::BitmapStore::Decoded>> decoding_;
};

}  // namespace

player_window::PlayerWindow::Parts PlayerWindowParts(shell::Shell& shell) {
  player_window::PlayerWindow::Parts parts{shell::PartsFor(shell),
                                           shell.desktop.process(),
                                           shell.playback,
                                           nullptr,
                                           [&shell] { return shell.aboutWindow; },
                                           [&shell] { shell.lightTimer.Wake(); }};
  if (shell.windows.showAboutWindow) {
    parts.showAbout = [&shell](bool centred) { shell.windows.showAboutWindow(shell, centred); };
  }
  if (shell.windows.createSplashWindow) {
    // The intro comes next; its close begins this long after it starts, a
    // good while after its pictures went.
    auto ahead = std::make_shared<PlayerPicturesAhead>(shell.bitmaps);
    PlayerPicturesAhead::StartAfter(ahead, shell.loop(), splash::kCloseTick * splash::kTickPeriod);
    parts.beforeControls = [ahead] { ahead->Take(); };
  }
  return parts;
}

platform::WindowHandle CreatePlayerWindow(shell::Shell& shell) {
  return player_window::PlayerWindow::Create(PlayerWindowParts(shell))->handle();
}

platform::WindowHandle CreateSplashWindow(shell::Shell& shell) {
  return splash::OpenSplashWindow(shell::PartsFor(shell), [&shell] {
    const playback::TrackKind kind =
        shell.engine ? shell.engine->CurrentKind() : playback::TrackKind::Unsupported;
    shell::UpdateTrayTooltip(shell, kind, shell::ShowPlayer::Yes);
    if (shell::IsFirstRun(shell) && shell.windows.showAboutWindow) {
      shell.windows.showAboutWindow(shell, true);
    }
  });
}

void ShowAboutWindow(shell::Shell& shell, bool centred) {
  shell.aboutWindow =
      about::ShowAboutWindow(shell::PartsFor(shell), shell.aboutWindow, shell.playerWindow, centred);
}

shell::WindowHooks ProgramWindows() {
  shell::WindowHooks hooks;
  hooks.createPlayerWindow = CreatePlayerWindow;
  hooks.createSplashWindow = CreateSplashWindow;
  hooks.showAboutWindow = ShowAboutWindow;
  hooks.decodedWhenShown = [](std::string_view image) {
    return about::IsAboutImage(image) || player_window::IsPlayerImage(image);
  };
  return hooks;
}

}  // namespace moxvale::app
