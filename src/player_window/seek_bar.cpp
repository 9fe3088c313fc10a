#include "player_window/seek_bar.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "gfx/draw.h"
#include "player_window/player_layout.h"

namespace moxvale::player_window {

using namespace player_layout;

namespace {

gfx::Region HitRectangle(const Rect& box) {
  return gfx::Region::Rectangle(box.x, box.y, box.right(), box.bottom());
}

// The number a double converts to as a signed 32-bit count; one that does
// not fit is held at the nearest end, and one that is not a number is 0.
std::int32_t ToInt32(double value) {
  if (std::isnan(value)) {
    return 0;
  }
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value < kMin ? kMin : value > kMax ? kMax : value);
}

}  // namespace

SeekBar::SeekBar(ui::Window& window, gfx::BitmapStore& bitmaps, const shell::PlaybackModel& playback,
                 PlaybackIntents& intents, const gfx::LabelFont* font, bool positionMoved)
    : Control(window, HitRectangle(kSeekHit)),
      window_(window),
      playback_(playback),
      intents_(intents),
      images_{bitmaps.Lookup("M_SCROLLBAR.BMP"), bitmaps.Lookup("M_SCROLLBARBLOOM.BMP"),
              bitmaps.Lookup("M_SCROLLSLIDER.BMP"), bitmaps.Lookup("M_SCROLLSLIDERBLOOM.BMP"),
              bitmaps.Lookup("M_TIMER.BMP")},
      font_(font),
      sliderRegion_(HitRectangle(kSliderHit)),
      positions_(images_.slider.width < images_.bar.width
                     ? static_cast<std::uint32_t>(images_.bar.width - images_.slider.width + 1)
                     : 1),
      positionStale_(positionMoved),
      timeBackground_(gfx::CopyRectToBitmap(window.backBuffer(), kTimer)),
      timeCanvas_(*timeBackground_.bitmap),
      drag_(*this, window,
            {.begin = [this](ui::Point start) { BeginDrag(start.x); },
             .move = [this](ui::Point point) { DragTo(point.x); },
             .end = [this](ui::Point end) { FinishDrag(end.x); }}),
      positionTimer_(window, timer::kPosition, [this] { RefreshPosition(); }),
      barHoverTimer_(window, timer::kSeekBarHover, [this] { HoverStep(); }),
      sliderHoverTimer_(window, timer::kSliderHover, [this] { HoverStep(); }) {
  if (images_.bar.bitmap != nullptr) {
    gfx::CopyImage(window.backBuffer(), kSeekBar.topLeft(), *images_.bar.bitmap);
  }
}

// ---- the position and the time ----

std::string SeekBar::RemainingText(double positionMs, double lengthMs) {
  const std::int32_t remaining = ToInt32(std::floor((lengthMs - positionMs) * 0.001));
  std::int32_t minutes = remaining / 60;
  std::int32_t seconds = remaining % 60;
  if (minutes > 99) {
    minutes = 99;
  }
  if (seconds > 99) {
    seconds = 99;
  }
  char text[32];
  std::snprintf(text, sizeof text, "-%02d:%02d", minutes, seconds);
  return text;
}

std::uint32_t SeekBar::SliderPosition(double positionMs, double lengthMs, std::uint32_t positions) {
  const double position = std::floor(positionMs / lengthMs * positions);
  // Taken as unsigned: a quotient that is negative, infinite or not a number
  // gives the last position.
  const std::uint32_t last = positions - 1;
  return position >= 0.0 && position < last ? static_cast<std::uint32_t>(position) : last;
}

platform::Milliseconds SeekBar::PositionPeriod(double lengthMs, std::uint32_t positions) {
  // Computed as the unsigned 32-bit number it is on the wire: a negative or
  // huge quotient ends above the limit.
  const double half = lengthMs / positions * 0.5;
  const auto period = half >= 0.0 && half < 4294967296.0 ? static_cast<std::uint32_t>(half) : 0xFFFFFFFFu;
  return platform::Milliseconds(period < 250 ? 250 : period > 1000 ? 1000 : period);
}

double SeekBar::LengthMs() const {
  return playback_.LengthMs();
}

void SeekBar::StartPositionTimer() {
  if (!window_.visible()) {
    positionStale_ = true;
    return;
  }
  RefreshPosition();
  positionTimer_.Start(PositionPeriod(LengthMs(), positions_));
}

void SeekBar::StopPositionTimer() {
  positionTimer_.Stop();
}

void SeekBar::Shown(bool playing) {
  if (playing) {
    StartPositionTimer();
  } else if (positionStale_) {
    RefreshPosition();
  }
}

void SeekBar::RefreshPosition() {
  if (!window_.visible()) {
    positionStale_ = true;
    return;
  }
  positionStale_ = false;
  const double position = playback_.PositionMs();
  const double length = LengthMs();
  gfx::Bitmap& target = window_.backBuffer();

  // The time, drawn now and shown with the next present; only when its
  // text changes (the timer runs up to four times a second, the text
  // changes once), since nothing else draws there.
  if (std::string text = RemainingText(position, length); text != drawnTime_) {
    if (timeBackground_.bitmap != nullptr) {
      gfx::CopyImage(target, kTimer.topLeft(), *timeBackground_.bitmap);
      gfx::CopyImage(timeCanvas_, {0, 0}, *timeBackground_.bitmap);
    }
    if (images_.timer.bitmap != nullptr) {
      gfx::BlendImage(target, kTimer.topLeft(), *images_.timer.bitmap, ui::kOpaque);
    }
    if (font_ != nullptr) {
      font_->CutOutText(timeCanvas_, text);
    }
    gfx::BlendImage(target, kTimer.topLeft(), timeCanvas_, ui::kOpaque);
    window_.AddDamage(kTimer);
    drawnTime_ = std::move(text);
  }

  // The slider, only when it moves (position 0 is always redrawn).
  const std::uint32_t p = SliderPosition(position, length, positions_);
  if (p != 0 && p == sliderPos_) {
    return;
  }
  if (!sliderHoverActive_) {
    DrawBar(barLevel_.value() * kBarBloomStep);
    DrawSlider(p, 0);
    window_.Present(kSeekBar);
    // The slider arrives under a resting pointer: it lights up.
    const ui::Point pointer = window_.PointerInWindow();
    if (!dragging() && sliderRegion_.Contains(pointer)) {
      sliderHoverTimer_.Start(kBloomHoverPeriod);
      sliderHoverActive_ = true;
    }
  }
  sliderRegion_.OffsetX(static_cast<int>(p) - static_cast<int>(sliderPos_));
  sliderPos_ = p;
}

// ---- drawing ----

void SeekBar::DrawBar(std::uint32_t barAlpha) {
  gfx::Bitmap& target = window_.backBuffer();
  if (images_.bar.bitmap != nullptr) {
    gfx::CopyImage(target, kSeekBar.topLeft(), *images_.bar.bitmap);
  }
  if (images_.barBloom.bitmap != nullptr) {
    gfx::BlendImage(target, kSeekBar.topLeft(), *images_.barBloom.bitmap, gfx::ConstantAlpha(barAlpha));
  }
}

void SeekBar::DrawSlider(std::uint32_t position, std::uint32_t bloomAlpha) {
  gfx::Bitmap& target = window_.backBuffer();
  const ui::Point at{kSeekBar.x + static_cast<int>(position), kSeekBar.y};
  if (images_.slider.bitmap != nullptr) {
    gfx::CopyImage(target, at, *images_.slider.bitmap);
  }
  if (images_.sliderBloom.bitmap != nullptr) {
    gfx::BlendImage(target, at, *images_.sliderBloom.bitmap, gfx::ConstantAlpha(bloomAlpha));
  }
}

// ---- hover ----

bool SeekBar::StartHover(ui::Point point) {
  if (!sliderHoverActive_ && !dragging() && sliderRegion_.Contains(point)) {
    sliderHoverTimer_.Start(kBloomHoverPeriod);
    sliderHoverActive_ = true;
    return true;
  }
  if (!barHoverActive_ && Contains(point)) {
    barHoverTimer_.Start(kBloomHoverPeriod);
    barHoverActive_ = true;
    return true;
  }
  return false;
}

void SeekBar::HoverStep() {
  if (dragging()) {
    return;  // the levels hold until the drag ends
  }
  const ui::Point pointer = window_.PointerInWindow();
  // Over the slider only the slider rises; over the rest of the bar, the
  // bar.
  const bool overSlider = sliderRegion_.Contains(pointer);
  sliderLevel_.Step(overSlider);
  barLevel_.Step(!overSlider && Contains(pointer));
  DrawBar(barLevel_.value() * kBarBloomStep);
  DrawSlider(sliderPos_, sliderLevel_.value() * kSliderBloomStep);
  window_.Present(kSeekBar);
  if (barLevel_.atRest()) {
    barHoverTimer_.Stop();
    barHoverActive_ = false;
  }
  if (sliderLevel_.atRest()) {
    sliderHoverTimer_.Stop();
    sliderHoverActive_ = false;
  }
}

// ---- presses and drags ----

void SeekBar::OnPress(ui::Point point) {
  if (!dragging() && sliderRegion_.Contains(point)) {
    drag_.Press(point);
    return;
  }
  // Beside the slider: seek so that the slider centres under the pointer.
  const int halfSlider = images_.slider.width / 2;
  const int t = point.x - halfSlider - kSeekBar.x;
  const std::uint32_t last = positions_ - 1;
  // The seek redraws the slider and the time (the window follows the
  // position's jump).
  SeekToPosition(t <= 0 ? 0 : static_cast<std::uint32_t>(t) >= last ? last : static_cast<std::uint32_t>(t));
  sliderHoverTimer_.Start(kBloomHoverPeriod);
  sliderHoverActive_ = true;
}

std::uint32_t SeekBar::DragPosition(int x) const {
  int d = x - grabOffset_;
  d = d > kSeekBar.x ? d - kSeekBar.x : 0;
  const std::uint32_t last = positions_ - 1;
  return static_cast<std::uint32_t>(d) >= last ? last : static_cast<std::uint32_t>(d);
}

void SeekBar::SeekToPosition(std::uint32_t position) {
  intents_.SeekTo(position * LengthMs() / positions_);
}

void SeekBar::BeginDrag(int x) {
  StopPositionTimer();
  grabOffset_ = x - kSeekBar.x - static_cast<int>(sliderPos_);
}

void SeekBar::DragTo(int x) {
  // The bar without its bloom and the slider where the pointer holds it;
  // the time and the playing position stay.
  DrawBar(0);
  DrawSlider(DragPosition(x), sliderLevel_.value() * kSliderBloomStep);
  window_.Present(kSeekBar);
}

void SeekBar::FinishDrag(int x) {
  // The seek redraws the position; the timer then runs again.
  SeekToPosition(DragPosition(x));
  positionTimer_.Start(PositionPeriod(LengthMs(), positions_));
}

}  // namespace moxvale::player_window
