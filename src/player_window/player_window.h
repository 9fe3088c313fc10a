#pragma once

// The player window: the skin "M_PLAYER.BMP" with its twelve controls drawn
// into it, centred on the work area and created hidden. It routes pointer
// moves (hover starts), presses (acting on the press), releases and timer
// ticks to its controls in fixed orders; reacts to being shown, to a track
// change and to closing (the about window comes up centred over it while it
// fades out; the music goes on).

#include <memory>
#include <optional>

#include "player_window/play_pause_button.h"
#include "player_window/product_logo.h"
#include "player_window/seek_bar.h"
#include "player_window/spectrum_analyzer.h"
#include "player_window/track_labels.h"
#include "player_window/transport_button.h"
#include "player_window/volume_knob.h"
#include "shell/shell.h"
#include "ui/window.h"
#include "ui/window_button.h"

namespace moxvale::player_window {

class PlayerWindow final : public ui::Window {
 public:
  // The twelve controls, declared in the order they are created: each saves
  // the pixels under it before it draws, so where boxes overlap a later
  // control saves the drawing of an earlier one.
  struct Controls {
    explicit Controls(PlayerWindow& window);

    // The label font, shared by the time display and the labels; null
    // without any usable face.
    std::unique_ptr<gfx::LabelFont> font;
    ui::WindowButton about;
    ui::WindowButton minimize;
    ui::WindowButton close;
    ProductLogo productLogo;
    ui::WindowButton publisherLogo;
    PlayPauseButton playPause;
    TransportButton forward;
    TransportButton backward;
    SeekBar seekBar;
    TrackLabels labels;
    VolumeKnob volumeKnob;
    SpectrumAnalyzer analyzer;
  };

  // Opens the window, hidden and centred on the work area, and creates its
  // controls. The window lives until its desktop window is destroyed.
  static std::shared_ptr<PlayerWindow> Create(app::Shell& shell);

  PlayerWindow(app::Shell& shell, std::shared_ptr<gfx::Bitmap> skin);

  const Controls& controls() const { return *controls_; }

  // A new track is current (after forward or backward, or at a track's
  // end): the tray tooltip and remake mode, the logo and analyzer images,
  // the labels and their pulse, the play/pause icon and the position timer.
  // `playing` is false when a step found nothing that plays: the play icon
  // then shows and the position stands.
  void OnTrackChanged(bool playing = true);
  // Media controls outside the window played, paused, sought or changed
  // the volume: the play/pause icon, the position timer, the slider, the
  // time and the knob show the engine's state.
  void FollowPlayback();

 private:
  void OnShowChanged(bool shown) override;
  void OnTimer(platform::TimerId id) override;
  void OnPointerMove(ui::Point point) override;
  void OnLeftPress(ui::Point point) override;
  void OnLeftRelease(ui::Point point) override;
  void OnCaptureLost() override;
  void OnClose() override;
  void OnFadedOut() override;
  std::optional<platform::MessageResult> OnMessage(const platform::Message& message) override;
  bool HoldsHandCursor() const override;

  // Steps 2 to 6 of a track change: what the window shows of it.
  void ShowTrackChange(bool playing);
  void TogglePlayPause();
  void Step(bool forward);
  void Minimize();

  app::Shell& shell_;
  std::optional<Controls> controls_;
};

// The hook start-up calls: the player window, created hidden.
platform::WindowHandle CreatePlayerWindow(app::Shell& shell);
// The hook media controls call after they played, paused, sought or changed
// the volume: the player window, while it exists, follows.
void FollowPlayback(app::Shell& shell);

}  // namespace moxvale::player_window
