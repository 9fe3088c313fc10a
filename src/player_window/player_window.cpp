#include "player_window/player_window.h"

#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>

namespace moxvale::player_window {

using platform::Message;
using platform::MessageResult;

std::shared_ptr<PlayerWindow> PlayerWindow::Create(Parts parts) {
  auto window = std::make_shared<PlayerWindow>(std::move(parts));
  window->Open(shell::kProductCaption, CentredOnWorkArea);
  // The controls wait for the first show. What they will show from start-up
  // on: a track that plays has its position to draw and its labels'
  // pulse, which runs from now whether anyone sees it or not.
  if (window->Playback().playing()) {
    window->unmade_.positionMoved = true;
    window->labelPulse_.Start(window->Playback().entry());
  }
  window->Follow();
  return window;
}

PlayerWindow::PlayerWindow(Parts parts)
    : Window(parts.window.loop, parts.window.windows, kSkinWidth, kSkinHeight,
             parts.window.bitmaps.ScaleOf(kSkinImage), PictureLater{}),
      parts_(std::move(parts)) {}

// ---- following playback ----

void PlayerWindow::Follow() {
  following_ = parts_.playback.Subscribe({
      .trackChanged = [this] { ShowTrackChange(); },
      .playingChanged = [this](bool playing) { ShowPlaying(playing); },
      .positionJumped =
          [this] {
            if (controls_) {
              controls_->seekBar.RefreshPosition();
            } else {
              unmade_.positionMoved = true;
            }
          },
      .volumeChanged =
          [this](float volume) {
            // Without controls the model keeps it for the knob.
            if (controls_) {
              controls_->volumeKnob.ShowVolume(volume);
            }
          },
      .spectrum =
          [this](playback::SpectrumFrame frame) {
            const SpectrumGrid::Columns changed = grid_.Update(frame);
            if (controls_) {
              controls_->analyzer.Draw(changed);
            } else if (unmade_.analyzerImages) {
              unmade_.analyzerStale = true;
            }
            return grid_.lit();
          },
  });
}

void PlayerWindow::ShowTrackChange() {
  const PresentBatch batch(*this);
  const bool remakeMode = parts_.playback.remakeMode();
  if (controls_) {
    Controls& c = *controls_;
    // A drag of the old track's slider ends where it is: its release must
    // not seek inside the new track.
    c.seekBar.CancelDrag();
    c.productLogo.SelectImage(remakeMode);
    c.analyzer.SelectImages(remakeMode);
  } else {
    unmade_.analyzerImages = remakeMode;
  }
  labelPulse_.Start(parts_.playback.entry());
  ShowPlaying(parts_.playback.playing());
}

void PlayerWindow::ShowPlaying(bool playing) {
  if (!controls_) {
    unmade_.positionMoved = unmade_.positionMoved || playing;
    return;
  }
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
  if (!controls_) {
    if (!shown) {
      return;
    }
    // The first show: the picture and the controls come now, before the
    // window appears.
    if (parts_.beforeControls) {
      parts_.beforeControls();
    }
    // The skin goes into the picture, and the store lets its own go (one
    // not decoded ahead is decoded straight into the picture): the
    // controls take their backgrounds from it.
    MakeBackBuffer();
    parts_.window.bitmaps.MoveInto(kSkinImage, backBuffer());
    controls_.emplace(*this);
  }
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

bool IsPlayerImage(std::string_view name) {
  return name.starts_with("M_");
}

}  // namespace moxvale::player_window
