#pragma once

// The player window: the skin "M_PLAYER.BMP" with its twelve controls drawn
// into it, centred on the work area and created hidden; its picture, the
// controls and the images they draw are made when it is first shown. It routes
// pointer moves (hover starts), presses (acting on the press), releases and
// timer ticks to its controls in fixed orders; follows the playback model
// (track changes, playing or paused, position jumps, the volume, the
// spectrum's frames for the analyzer); carries its
// controls' intents to the engine; reacts to being shown and to closing
// (the about window comes up centred over it while it fades out; the music
// goes on).

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/process_services.h"
#include "player_window/play_pause_button.h"
#include "player_window/playback_intents.h"
#include "player_window/player_layout.h"
#include "player_window/product_logo.h"
#include "player_window/seek_bar.h"
#include "player_window/spectrum_display.h"
#include "player_window/track_labels.h"
#include "player_window/transport_button.h"
#include "player_window/volume_knob.h"
#include "player_window/web_addresses.h"
#include "shell/playback_model.h"
#include "shell/window_parts.h"
#include "ui/window.h"
#include "ui/window_button.h"

namespace moxvale::player_window {

using namespace player_layout;

class PlayerWindow final : public ui::Window, private PlaybackIntents {
 public:
  // The twelve controls, made when the window is first shown (a window
  // that is never shown costs neither their pictures nor the label font),
  // from the state the window kept meanwhile, so they show what they would
  // had they followed every change. They are declared in the order they
  // are created: each saves the pixels under it before it draws, so where
  // boxes overlap a later control saves the drawing of an earlier one. Each
  // is made where it is declared, and those that take the pointer join the
  // window in that order, which is the order of its hover and press tests:
  // only the about and minimize buttons share pixels (the about button,
  // made first, wins there), so the logos, made before the transport
  // buttons, answer as if they were tested last.
  struct Controls {
    explicit Controls(PlayerWindow& window) : w(window) {}

    PlayerWindow& w;
    // The label font, shared by the time display and the labels, made for
    // the picture's scale; null without any usable face.
    std::unique_ptr<gfx::LabelFont> font = gfx::LabelFont::Open(w.backBuffer().scale());
    ui::WindowButton about{
        w, kAboutButton, kAboutButton.topLeft(), w.Image("M_ABOUT.BMP"), timer::kAboutHover, [this] {
          w.ShowAbout();
        }};
    ui::WindowButton minimize{w,
                              kMinimizeButton,
                              kMinimizeButton.topLeft(),
                              w.Image("M_MINIMIZE.BMP"),
                              timer::kMinimizeHover,
                              [this] { w.Minimize(); }};
    ui::WindowButton close{
        w, kCloseButton, kCloseButton.topLeft(), w.Image("M_CLOSE.BMP"), timer::kCloseHover, [this] {
          w.AskToClose();
        }};
    ProductLogo productLogo{w,
                            {w.Image("M_MOXVALE.BMP"), w.Image("M_MOXVALE_BW.BMP"),
                             w.Image("M_MOXVALEGLOW.BMP"), w.Image("M_MOXVALEMASK.BMP")},
                            w.Playback().remakeMode(),
                            [this] { w.processServices().OpenAddress(kProductWebAddress); }};
    ui::WindowButton publisherLogo{w,
                                   kPublisherLogo,
                                   kPublisherLogo.topLeft(),
                                   w.Image("M_QUONLEY.BMP"),
                                   timer::kPublisherLogoHover,
                                   [this] { w.processServices().OpenAddress(kPublisherWebAddress); }};
    PlayPauseButton playPause{
        w,
        {w.Image("M_PLAYPAUSE_BLOOM.BMP"), w.Image("M_PLAY.BMP"), w.Image("M_PAUSE.BMP")},
        w.Playback().playing(),
        [this] { w.PlayPause(); }};
    TransportButton forward{w,
                            kForwardButton,
                            {w.Image("M_FORWARD_BLOOM.BMP"), w.Image("M_FORWARD.BMP"), kForwardIconAt},
                            timer::kForwardHover,
                            [this] { w.Next(); }};
    TransportButton backward{w,
                             kBackwardButton,
                             {w.Image("M_BACKWARD_BLOOM.BMP"), w.Image("M_BACKWARD.BMP"), kBackwardIconAt},
                             timer::kBackwardHover,
                             [this] { w.Previous(); }};
    SeekBar seekBar{w, w.parts_.window.bitmaps, w.Playback(), w, font.get(), w.unmade_.positionMoved};
    TrackLabels labels{w, w.parts_.window.bitmaps, font.get(), w.labelPulse_};
    VolumeKnob volumeKnob{w, w.parts_.window.bitmaps, w, w.Playback().volume()};
    SpectrumDisplay analyzer{w, w.parts_.window.bitmaps, w.grid_, w.unmade_.analyzerImages,
                             w.unmade_.analyzerStale};
  };

  // What the window uses.
  struct Parts {
    shell::WindowParts window;
    // Opens the logos' addresses.
    platform::ProcessServices& process;
    // What it shows and where its controls' intents go.
    shell::PlaybackModel& playback;
    // Shows the credits window, centred over the player (true) or beside
    // it; null when there is none to show.
    std::function<void(bool centred)> showAbout;
    // The credits window, which minimizing hides too.
    std::function<platform::WindowHandle()> aboutWindow;
    // Wakes the tick that feeds the analyzer (it rests while nothing it
    // drives can change); null where nothing ticks.
    std::function<void()> wakeTick;
    // Runs at the first show right before the controls are made (and look
    // up their pictures): where pictures decoded ahead reach the store.
    // May be null.
    std::function<void()> beforeControls = {};
  };
  // Opens the window, hidden and centred on the work area; its controls
  // come at the first show. The window lives until its desktop window is
  // destroyed.
  static std::shared_ptr<PlayerWindow> Create(Parts parts);

  explicit PlayerWindow(Parts parts);

  // Whether the controls are made (from the first show on).
  bool controlsMade() const { return controls_.has_value(); }
  // The controls; only once they are made.
  const Controls& controls() const { return controls_.value(); }

 private:
  void OnShowChanged(bool shown) override;
  void OnDamageWaiting() override;
  void WakeTick() const {
    if (parts_.wakeTick) {
      parts_.wakeTick();
    }
  }
  void OnClose() override;
  void OnDestroy() override;

  platform::ProcessServices& processServices() const { return parts_.process; }
  gfx::BitmapInfo Image(const char* name) { return parts_.window.bitmaps.Lookup(name); }
  const shell::PlaybackModel& Playback() const { return parts_.playback; }

  // What the window shows of playback changes, as the model announces them.
  void Follow();
  void ShowTrackChange();
  void ShowPlaying(bool playing);

  // The controls' intents, carried to the engine.
  void SeekTo(double ms) override;
  void SetVolume(float volume) override;
  void PlayPause() override;
  void Next() override;
  void Previous() override;

  // The window buttons' presses.
  void ShowAbout();
  void Minimize();
  void AskToClose();

  Parts parts_;
  // What the controls' timelines need from the window's creation on, kept
  // without the controls: the labels' pulse (its timer runs from each track
  // change, shown or not) and the analyzer's cells (each frame moves them).
  LabelPulse labelPulse_{*this};
  SpectrumGrid grid_;
  // What playback changes left for controls not made yet.
  struct Unmade {
    // The position moved or played: the show draws it, even while paused.
    bool positionMoved = false;
    // The analyzer's image set a track change chose (remake mode), and a
    // frame came after it: the show draws the grid.
    std::optional<bool> analyzerImages;
    bool analyzerStale = false;
  };
  Unmade unmade_;
  std::optional<Controls> controls_;
  shell::PlaybackModel::Subscription following_;
};

// The player's images (the skin and those its controls draw): start-up
// keeps them encoded, and they are decoded for its first show (the skin
// then goes into the window's picture).
bool IsPlayerImage(std::string_view name);
inline constexpr std::string_view kSkinImage = "M_PLAYER.BMP";

}  // namespace moxvale::player_window
