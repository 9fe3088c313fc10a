#include "player_window/seek_bar.h"

#include "gfx/draw.h"
#include "player_window/player_layout.h"

namespace moxvale::player_window {

using namespace player_layout;

SeekBar::SeekBar(ui::Window& window, app::Shell& shell, bool playing)
    : window_(window),
      shell_(shell),
      barRegion_(gfx::Region::Rectangle(kSeekHit.left, kSeekHit.top, kSeekHit.right, kSeekHit.bottom)) {
  if (const gfx::BitmapInfo& bar = shell.bitmaps.Lookup("M_SCROLLBAR.BMP"); bar.bitmap != nullptr) {
    gfx::CopyImage(window.backBuffer(), kSeekBar.topLeft(), *bar.bitmap);
  }
  if (playing) {
    StartPositionTimer();
  }
}

bool SeekBar::StartHover(ui::Point) {
  return false;
}

void SeekBar::HoverStep() {
  window_.StopTimer(TIMER_SEEKBAR_HOVER);
  window_.StopTimer(TIMER_SLIDER_HOVER);
}

void SeekBar::Press(ui::Point) {}

void SeekBar::DragTo(ui::Point) {}

void SeekBar::EndDrag(ui::Point) {}

platform::Milliseconds SeekBar::PositionPeriod(double lengthMs) {
  // Computed as the unsigned 32-bit number it is on the wire: a negative or
  // huge quotient ends above the limit.
  const double half = lengthMs / kPositions * 0.5;
  const auto period = half >= 0.0 && half < 4294967296.0 ? static_cast<std::uint32_t>(half) : 0xFFFFFFFFu;
  return platform::Milliseconds(period < 250 ? 250 : period > 1000 ? 1000 : period);
}

void SeekBar::StartPositionTimer() {
  RefreshPosition();
  const double length = shell_.engine ? shell_.engine->GetLengthMs() : 0.0;
  window_.StartTimer(TIMER_POSITION, PositionPeriod(length));
}

void SeekBar::StopPositionTimer() {
  window_.StopTimer(TIMER_POSITION);
}

void SeekBar::RefreshPosition() {}

}  // namespace moxvale::player_window
