#pragma once

// The player window: the skin "M_PLAYER.BMP" with its twelve controls drawn
// into it, centred on the work area and created hidden. It routes pointer
// moves (hover starts), presses (acting on the press), releases and timer
// ticks to its controls in fixed orders; follows the playback model (track
// changes, playing or paused, position jumps, the volume); carries its
// controls' intents to the engine; reacts to being shown and to closing
// (the about window comes up centred over it while it fades out; the music
// goes on).

#include <memory>
#include <optional>

#include "player_window/play_pause_button.h"
#include "player_window/playback_intents.h"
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

class PlayerWindow final : public ui::Window, private PlaybackIntents {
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

 private:
  void OnShowChanged(bool shown) override;
  void OnTimer(platform::TimerId id) override;
  void OnPointerMove(ui::Point point) override;
  void OnLeftPress(ui::Point point) override;
  void OnLeftRelease(ui::Point point) override;
  void OnCaptureLost() override;
  void OnClose() override;
  void OnDestroy() override;
  std::optional<platform::MessageResult> OnMessage(const platform::Message& message) override;
  bool HoldsHandCursor() const override;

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

  void Minimize();

  app::Shell& shell_;
  std::optional<Controls> controls_;
  app::PlaybackModel::Subscription following_;
};

// The hook start-up calls: the player window, created hidden.
platform::WindowHandle CreatePlayerWindow(app::Shell& shell);

}  // namespace moxvale::player_window
