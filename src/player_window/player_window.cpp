#include "player_window/player_window.h"

#include <span>

#include "player_window/player_layout.h"
#include "player_window/web_addresses.h"
#include "shell/windows_gone.h"

namespace moxvale::player_window {

using namespace player_layout;
using platform::Message;
using platform::MessageResult;
using platform::TimerId;
using ui::Point;

namespace {

bool IsPlaying(const app::Shell& shell) {
  return shell.playback.playing();
}

const playback::PlaylistEntry* CurrentEntry(const app::Shell& shell) {
  return shell.playback.entry();
}

}  // namespace

PlayerWindow::Controls::Controls(PlayerWindow& w)
    : font(gfx::LabelFont::Open()),
      about(w, kAboutButton.rect(), kAboutButton.topLeft(), w.shell_.bitmaps.Lookup("M_ABOUT.BMP"),
            TIMER_ABOUT_HOVER),
      minimize(w, kMinimizeButton.rect(), kMinimizeButton.topLeft(),
               w.shell_.bitmaps.Lookup("M_MINIMIZE.BMP"), TIMER_MINIMIZE_HOVER),
      close(w, kCloseButton.rect(), kCloseButton.topLeft(), w.shell_.bitmaps.Lookup("M_CLOSE.BMP"),
            TIMER_CLOSE_HOVER),
      productLogo(
          w,
          {w.shell_.bitmaps.Lookup("M_MOXVALE.BMP"), w.shell_.bitmaps.Lookup("M_MOXVALE_BW.BMP"),
           w.shell_.bitmaps.Lookup("M_MOXVALEGLOW.BMP"), w.shell_.bitmaps.Lookup("M_MOXVALEMASK.BMP")},
          w.shell_.playback.remakeMode()),
      publisherLogo(w, kPublisherLogo.rect(), kPublisherLogo.topLeft(),
                    w.shell_.bitmaps.Lookup("M_QUONLEY.BMP"), TIMER_PUBLISHER_LOGO_HOVER),
      playPause(w,
                {w.shell_.bitmaps.Lookup("M_PLAYPAUSE_BLOOM.BMP"), w.shell_.bitmaps.Lookup("M_PLAY.BMP"),
                 w.shell_.bitmaps.Lookup("M_PAUSE.BMP")},
                IsPlaying(w.shell_)),
      forward(w, kForwardButton,
              {w.shell_.bitmaps.Lookup("M_FORWARD_BLOOM.BMP"), w.shell_.bitmaps.Lookup("M_FORWARD.BMP"),
               kForwardIconAt},
              TIMER_FORWARD_HOVER),
      backward(w, kBackwardButton,
               {w.shell_.bitmaps.Lookup("M_BACKWARD_BLOOM.BMP"), w.shell_.bitmaps.Lookup("M_BACKWARD.BMP"),
                kBackwardIconAt},
               TIMER_BACKWARD_HOVER),
      seekBar(w, w.shell_.bitmaps, w.shell_.playback, w, font.get(), IsPlaying(w.shell_)),
      labels(w, w.shell_.bitmaps, font.get(), IsPlaying(w.shell_), CurrentEntry(w.shell_)),
      volumeKnob(w, w.shell_.bitmaps, w, 1.0f),
      analyzer(w, w.shell_.bitmaps) {}

std::shared_ptr<PlayerWindow> PlayerWindow::Create(app::Shell& shell) {
  auto window = std::make_shared<PlayerWindow>(shell, shell.bitmaps.Lookup("M_PLAYER.BMP").bitmap);
  const ui::Rect work = shell.desktop.WorkArea();
  const ui::Rect frame = window->frame();
  window->Open(app::kProductCaption,
               {work.x + (work.width - frame.width) / 2, work.y + (work.height - frame.height) / 2});
  // The controls need the desktop window (for their timers and the pointer),
  // so they come once it exists.
  const Controls& c = window->controls_.emplace(*window);
  for (const gfx::Region* region :
       {&c.about.hitRegion(), &c.minimize.hitRegion(), &c.close.hitRegion(), &c.productLogo.hitRegion(),
        &c.publisherLogo.hitRegion(), &c.playPause.hitRegion(), &c.forward.hitRegion(),
        &c.backward.hitRegion(), &c.seekBar.barRegion(), &c.volumeKnob.hitRegion()}) {
    window->AddClickable(*region);
  }
  window->Follow();
  return window;
}

PlayerWindow::PlayerWindow(app::Shell& shell, std::shared_ptr<gfx::Bitmap> skin)
    : Window(shell.desktop, std::move(skin)), shell_(shell) {}

platform::WindowHandle CreatePlayerWindow(app::Shell& shell) {
  return PlayerWindow::Create(shell)->handle();
}

// ---- following playback ----

void PlayerWindow::Follow() {
  following_ = shell_.playback.Subscribe({
      .trackChanged = [this] { ShowTrackChange(); },
      .playingChanged = [this](bool playing) { ShowPlaying(playing); },
      .positionJumped = [this] { controls_->seekBar.RefreshPosition(); },
      .volumeChanged = [this](float volume) { controls_->volumeKnob.ShowVolume(volume); },
  });
}

void PlayerWindow::ShowTrackChange() {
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
  if (shell_.engine) {
    shell_.engine->SeekMs(ms);
    shell_.playback.PositionJumped();
  }
}

void PlayerWindow::SetVolume(float volume) {
  if (shell_.engine) {
    shell_.engine->SetVolume(volume);
    shell_.playback.VolumeChanged();
  }
}

void PlayerWindow::PlayPause() {
  if (!shell_.engine) {
    return;
  }
  if (shell_.playback.playing()) {
    shell_.engine->Pause();
  } else {
    shell_.engine->OpenAndPlay();
  }
  shell_.playback.PlayingMayHaveChanged();
}

void PlayerWindow::Next() {
  if (shell_.engine) {
    shell_.engine->Next();
    shell_.playback.TrackChanged();
  }
}

void PlayerWindow::Previous() {
  if (shell_.engine) {
    shell_.engine->Previous();
    shell_.playback.TrackChanged();
  }
}

// ---- messages ----

void PlayerWindow::OnShowChanged(bool shown) {
  if (!shown) {
    return;  // timers go on running and drawing while hidden
  }
  Controls& c = *controls_;
  if (IsPlaying(shell_)) {
    c.seekBar.StartPositionTimer();
  }
  c.productLogo.SelectImage(shell_.playback.remakeMode());
  c.analyzer.SelectImages(shell_.playback.remakeMode());
  PresentWhole();
}

void PlayerWindow::OnTimer(TimerId id) {
  Controls& c = *controls_;
  switch (id) {
    case TIMER_CLOSE_HOVER:
      c.close.HoverStep();
      break;
    case TIMER_MINIMIZE_HOVER:
      c.minimize.HoverStep();
      break;
    case TIMER_ABOUT_HOVER:
      c.about.HoverStep();
      break;
    case TIMER_PLAYPAUSE_HOVER:
      c.playPause.HoverStep();
      break;
    case TIMER_FORWARD_HOVER:
      c.forward.HoverStep();
      break;
    case TIMER_BACKWARD_HOVER:
      c.backward.HoverStep();
      break;
    case TIMER_SEEKBAR_HOVER:
    case TIMER_SLIDER_HOVER:
      c.seekBar.HoverStep();
      break;
    case TIMER_POSITION:
      c.seekBar.RefreshPosition();
      break;
    case TIMER_LABELS:
      c.labels.PulseStep();
      break;
    case TIMER_VOLUME_HOVER:
      c.volumeKnob.HoverStep();
      break;
    case TIMER_PUBLISHER_LOGO_HOVER:
      c.publisherLogo.HoverStep();
      break;
    case TIMER_PRODUCT_LOGO_HOVER:
      c.productLogo.HoverStep();
      break;
    default:
      break;
  }
}

void PlayerWindow::OnPointerMove(Point point) {
  Controls& c = *controls_;
  if (c.seekBar.dragging()) {
    c.seekBar.DragTo(point);
  }
  if (c.volumeKnob.dragging()) {
    c.volumeKnob.DragTo(point);
  }
  // At most one hover starts, the first in this order.
  c.about.StartHover(point) || c.minimize.StartHover(point) || c.close.StartHover(point) ||
      c.playPause.StartHover(point) || c.forward.StartHover(point) || c.backward.StartHover(point) ||
      c.seekBar.StartHover(point) || c.volumeKnob.StartHover(point) || c.productLogo.StartHover(point) ||
      c.publisherLogo.StartHover(point);
}

void PlayerWindow::OnLeftPress(Point point) {
  Controls& c = *controls_;
  // Controls act on the press, the first region holding the point in this
  // order. A press on the bar off its slider seeks and lets the tests go
  // on; no later region overlaps the bar.
  if (c.about.Contains(point)) {
    if (shell_.windows.showAboutWindow) {
      shell_.windows.showAboutWindow(shell_, false);
    }
  } else if (c.minimize.Contains(point)) {
    Minimize();
  } else if (c.close.Contains(point)) {
    desktop().Send(handle(), platform::Message(platform::MessageId::Close));
  } else if (c.playPause.Contains(point)) {
    PlayPause();
  } else if (c.forward.Contains(point)) {
    Next();
  } else if (c.backward.Contains(point)) {
    Previous();
  } else {
    if (c.seekBar.barRegion().Contains(point.x, point.y)) {
      c.seekBar.Press(point);
    }
    if (c.volumeKnob.Contains(point)) {
      c.volumeKnob.Press(point);
    } else if (c.publisherLogo.Contains(point)) {
      desktop().OpenAddress(kPublisherWebAddress);
    } else if (c.productLogo.Contains(point)) {
      desktop().OpenAddress(kProductWebAddress);
    }
  }
}

void PlayerWindow::OnLeftRelease(Point point) {
  Controls& c = *controls_;
  if (c.seekBar.dragging()) {
    c.seekBar.EndDrag(point);
  }
  if (c.volumeKnob.dragging()) {
    c.volumeKnob.EndDrag();
  }
}

void PlayerWindow::OnCaptureLost() {
  // A drag whose capture went away ends as a release where it last stood.
  Controls& c = *controls_;
  if (c.seekBar.dragging()) {
    c.seekBar.CaptureLost();
  }
  if (c.volumeKnob.dragging()) {
    c.volumeKnob.CaptureLost();
  }
}

bool PlayerWindow::HoldsHandCursor() const {
  return controls_->seekBar.dragging() || controls_->volumeKnob.dragging();
}

std::optional<MessageResult> PlayerWindow::OnMessage(const Message& message) {
  if (message.id == app::WM_SPECTRUM) {
    if (const playback::SpectrumFrame* frame = message.Payload<playback::SpectrumFrame>()) {
      controls_->analyzer.Draw(*frame);
    }
    return 0;
  }
  return std::nullopt;
}

// ---- presses ----

void PlayerWindow::Minimize() {
  if (desktop().Exists(shell_.aboutWindow)) {
    desktop().Hide(shell_.aboutWindow);
  }
  desktop().Hide(handle());
}

// ---- closing ----

void PlayerWindow::OnClose() {
  if (shell_.windows.showAboutWindow) {
    shell_.windows.showAboutWindow(shell_, true);
    desktop().BringToFront(shell_.aboutWindow);
  }
  StartClosingFade();
}

void PlayerWindow::OnDestroy() {
  following_.Reset();
  app::WindowDestroyed(shell_, handle());
}

}  // namespace moxvale::player_window
