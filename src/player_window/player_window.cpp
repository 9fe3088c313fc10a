#include "player_window/player_window.h"

#include <initializer_list>
#include <span>
#include <utility>

namespace moxvale::player_window {

using platform::Message;
using platform::MessageResult;

std::shared_ptr<PlayerWindow> PlayerWindow::Create(Parts parts) {
  gfx::BitmapStore& bitmaps = parts.window.bitmaps;
  std::shared_ptr<gfx::Bitmap> skin = bitmaps.Lookup("M_PLAYER.BMP").bitmap;
  auto window = std::make_shared<PlayerWindow>(std::move(parts), std::move(skin));
  // The window's picture holds the skin now, and the controls take their
  // backgrounds from it: the decoded image is not needed again.
  bitmaps.Release("M_PLAYER.BMP");
  window->Open(shell::kProductCaption, CentredOnWorkArea);
  // The controls need the desktop window (for their timers and the pointer),
  // so they come once it exists.
  window->controls_.emplace(*window);
  window->Follow();
  return window;
}

PlayerWindow::PlayerWindow(Parts parts, std::shared_ptr<gfx::Bitmap> skin)
    : Window(parts.window.loop, parts.window.windows, skin != nullptr ? *skin : gfx::Bitmap()),
      parts_(std::move(parts)) {}

// ---- following playback ----

void PlayerWindow::Follow() {
  following_ = parts_.playback.Subscribe({
      .trackChanged = [this] { ShowTrackChange(); },
      .playingChanged = [this](bool playing) { ShowPlaying(playing); },
      .positionJumped = [this] { controls_->seekBar.RefreshPosition(); },
      .volumeChanged = [this](float volume) { controls_->volumeKnob.ShowVolume(volume); },
      .spectrum = [this](playback::SpectrumFrame frame) { return controls_->analyzer.Draw(frame); },
  });
}

void PlayerWindow::ShowTrackChange() {
  const PresentBatch batch(*this);
  Controls& c = *controls_;
  // A drag of the old track's slider ends where it is: its release must
  // not seek inside the new track.
  c.seekBar.CancelDrag();
  c.productLogo.SelectImage(parts_.playback.remakeMode());
  c.analyzer.SelectImages(parts_.playback.remakeMode());
  c.labels.ShowEntry(parts_.playback.entry());
  ShowPlaying(parts_.playback.playing());
}

void PlayerWindow::ShowPlaying(bool playing) {
  const PresentBatch batch(*this);
  Controls& c = *controls_;
  c.playPause.Show(playing);
  if (playing) {
    c.seekBar.StartPositionTimer();
  } else {
    c.seekBar.StopPositionTimer();
  }
}

// ---- intents ----

void PlayerWindow::SeekTo(double ms) {
  parts_.playback.SeekToMs(ms);
}

void PlayerWindow::SetVolume(float volume) {
  parts_.playback.SetVolume(volume);
}

void PlayerWindow::PlayPause() {
  // The button acts on what it shows.
  if (parts_.playback.playing()) {
    parts_.playback.Pause();
  } else {
    parts_.playback.Play();
  }
}

void PlayerWindow::Next() {
  parts_.playback.Next();
}

void PlayerWindow::Previous() {
  parts_.playback.Previous();
}

// ---- messages ----

void PlayerWindow::OnShowChanged(bool shown) {
  Controls& c = *controls_;
  if (!shown) {
    // Nobody sees what would be drawn now: the position, the analyzer and
    // the labels' pulse draw what changed meanwhile when the window is
    // shown again. The other timers go on.
    c.seekBar.Hidden();
    return;
  }
  // The analyzer draws on the tick's beat.
  WakeTick();
  c.seekBar.Shown(parts_.playback.playing());
  c.productLogo.SelectImage(parts_.playback.remakeMode());
  c.analyzer.SelectImages(parts_.playback.remakeMode());
  c.analyzer.DrawIfStale();
  c.labels.DrawIfStale();
  PresentWhole();
}

// ---- the window buttons ----

void PlayerWindow::ShowAbout() {
  if (parts_.showAbout) {
    parts_.showAbout(false);
  }
}

void PlayerWindow::AskToClose() {
  loop().Send(handle(), platform::Message(platform::MessageId::Close));
}

void PlayerWindow::Minimize() {
  if (const platform::WindowHandle about = parts_.aboutWindow(); windows().Exists(about)) {
    windows().Hide(about);
  }
  windows().Hide(handle());
}

// ---- closing ----

void PlayerWindow::OnDamageWaiting() {
  // The tick's present carries it.
  WakeTick();
}

void PlayerWindow::OnClose() {
  if (parts_.showAbout) {
    parts_.showAbout(true);
    windows().BringToFront(parts_.aboutWindow());
  }
  StartClosingFade();
}

void PlayerWindow::OnDestroy() {
  following_.Reset();
  parts_.window.destroyed(handle());
}

}  // namespace moxvale::player_window
