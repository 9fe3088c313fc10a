#include "player_window/player_window.h"

#include <initializer_list>
#include <span>

#include "shell/windows_gone.h"

namespace moxvale::player_window {

std::shared_ptr<PlayerWindow> PlayerWindow::Create(shell::Shell& shell) {
  auto window = std::make_shared<PlayerWindow>(shell, shell.bitmaps.Lookup("M_PLAYER.BMP").bitmap);
  const ui::Rect work = shell.desktop.WorkArea();
  const ui::Rect frame = window->frame();
  window->Open(shell::kProductCaption,
               {work.x + (work.width - frame.width) / 2, work.y + (work.height - frame.height) / 2});
  // The controls need the desktop window (for their timers and the pointer),
  // so they come once it exists.
  window->controls_.emplace(*window);
  window->Follow();
  return window;
}

PlayerWindow::PlayerWindow(shell::Shell& shell, std::shared_ptr<gfx::Bitmap> skin)
    : Window(shell.desktop, std::move(skin)), shell_(shell) {}

platform::WindowHandle CreatePlayerWindow(shell::Shell& shell) {
  return PlayerWindow::Create(shell)->handle();
}

// ---- following playback ----

void PlayerWindow::Follow() {
  following_ = shell_.playback.Subscribe({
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
  c.productLogo.SelectImage(shell_.playback.remakeMode());
  c.analyzer.SelectImages(shell_.playback.remakeMode());
  c.labels.ShowEntry(shell_.playback.entry());
  ShowPlaying(shell_.playback.playing());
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
  shell_.playback.SeekToMs(ms);
}

void PlayerWindow::SetVolume(float volume) {
  shell_.playback.SetVolume(volume);
}

void PlayerWindow::PlayPause() {
  // The button acts on what it shows.
  if (shell_.playback.playing()) {
    shell_.playback.Pause();
  } else {
    shell_.playback.Play();
  }
}

void PlayerWindow::Next() {
  shell_.playback.Next();
}

void PlayerWindow::Previous() {
  shell_.playback.Previous();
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
  shell_.lightTimer.Wake();
  c.seekBar.Shown(shell_.playback.playing());
  c.productLogo.SelectImage(shell_.playback.remakeMode());
  c.analyzer.SelectImages(shell_.playback.remakeMode());
  c.analyzer.DrawIfStale();
  c.labels.DrawIfStale();
  PresentWhole();
}

// ---- the window buttons ----

void PlayerWindow::ShowAbout() {
  if (shell_.windows.showAboutWindow) {
    shell_.windows.showAboutWindow(shell_, false);
  }
}

void PlayerWindow::AskToClose() {
  desktop().Send(handle(), platform::Message(platform::MessageId::Close));
}

void PlayerWindow::Minimize() {
  if (desktop().Exists(shell_.aboutWindow)) {
    desktop().Hide(shell_.aboutWindow);
  }
  desktop().Hide(handle());
}

// ---- closing ----

void PlayerWindow::OnDamageWaiting() {
  // The tick's present carries it.
  shell_.lightTimer.Wake();
}

void PlayerWindow::OnClose() {
  if (shell_.windows.showAboutWindow) {
    shell_.windows.showAboutWindow(shell_, true);
    desktop().BringToFront(shell_.aboutWindow);
  }
  StartClosingFade();
}

void PlayerWindow::OnDestroy() {
  following_.Reset();
  shell::WindowDestroyed(shell_, handle());
}

}  // namespace moxvale::player_window
