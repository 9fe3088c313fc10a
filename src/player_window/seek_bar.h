#pragma once

// The seek bar with the remaining time. A slider shows the playing position
// in 75 steps along an 81 x 5 bar; below it "-mm:ss" tells the time left.
// The position timer redraws both; its period follows the track's length.
// A press on the bar beside the slider seeks there at once; the slider is
// dragged (the picture only) and seeks once, where it is let go. Bar and
// slider each bloom under the pointer on their own timer, one step per tick
// of either.
//
// The time is drawn into the back buffer without a present of its own when
// the slider stays put; the next present of any control carries it (the
// analyzer presents every 75 ms).

#include <cstdint>
#include <string>

#include "gfx/bitmap_store.h"
#include "gfx/label_font.h"
#include "gfx/region.h"
#include "player_window/playback_intents.h"
#include "player_window/player_layout.h"
#include "shell/playback_model.h"
#include "ui/bloom_level.h"
#include "ui/control.h"
#include "ui/drag.h"
#include "ui/timer.h"
#include "ui/window.h"

namespace moxvale::player_window {

class SeekBar final : public ui::Control {
 public:
  struct Images {
    gfx::BitmapInfo bar;
    gfx::BitmapInfo barBloom;
    gfx::BitmapInfo slider;
    gfx::BitmapInfo sliderBloom;
    gfx::BitmapInfo timer;  // the colour of the digits
  };

  // Bloom constant alpha per level of the bar and of the slider.
  static constexpr std::uint32_t kBarBloomStep = 15;
  static constexpr std::uint32_t kSliderBloomStep = 16;

  // Saves the time display's background and draws the bar without its
  // slider; nothing is presented. `positionMoved`: the position moved (or
  // played) before the bar was made, so the show draws it even while
  // paused (Shown). `font` may be null (no digits).
  SeekBar(ui::Window& window, gfx::BitmapStore& bitmaps, const shell::PlaybackModel& playback,
          PlaybackIntents& intents, const gfx::LabelFont* font, bool positionMoved);

  const gfx::Region& barRegion() const { return hitShape(); }
  const gfx::Region& sliderRegion() const { return sliderRegion_; }
  // Slider positions: the bar's width less the slider's, plus one.
  std::uint32_t positions() const { return positions_; }
  std::uint32_t sliderPos() const { return sliderPos_; }
  bool dragging() const { return drag_.active(); }
  std::uint32_t sliderLevel() const { return sliderLevel_.value(); }

  // Hover start on a pointer move (slider first, then bar); true when one
  // started.
  bool StartHover(ui::Point point) override;
  // A press inside the bar: on the slider it may become a drag; beside it
  // seeks there.
  void OnPress(ui::Point point) override;
  // While dragging the slider follows the pointer (the picture only); the
  // release seeks once, where the slider was let go; a capture taken away
  // ends it as a release at the last position the pointer reached.
  void OnDrag(ui::Point point) override { drag_.Move(point); }
  void OnRelease(ui::Point point) override { drag_.Release(point); }
  void OnCaptureLost() override { drag_.CaptureLost(); }
  // A new track: a drag ends where it stands, without a seek (the slider
  // belonged to the old track).
  void CancelDrag() { drag_.Cancel(); }

  // Redraws the position now and (re)starts the position timer with the
  // period the track's length gives. While the window is hidden neither
  // happens: the show starts them (Shown).
  void StartPositionTimer();
  void StopPositionTimer();
  // Timer 108: the remaining time, and the slider when it moves. While the
  // window is hidden it only notes that the position is to be drawn.
  void RefreshPosition();
  // The window was hidden: the position timer waits for the show.
  void Hidden() { positionTimer_.Stop(); }
  // The window is being shown: a playing track's position timer starts
  // again (drawing the position); a paused one's position is drawn when a
  // refresh came while hidden.
  void Shown(bool playing);

  // "-mm:ss" for the time left, minutes and seconds each at most 99.
  static std::string RemainingText(double positionMs, double lengthMs);
  // The slider position for a playing position; the last one when the
  // length cannot tell (zero, or not reported).
  static std::uint32_t SliderPosition(double positionMs, double lengthMs, std::uint32_t positions);
  // Half the time one slider position spans, within 250 to 1000 ms.
  static platform::Milliseconds PositionPeriod(double lengthMs, std::uint32_t positions);

 private:
  double LengthMs() const;
  // One step of both blooms (either hover timer).
  void HoverStep();
  void BeginDrag(int x);
  void DragTo(int x);
  // Ends a drag at `x`; the pointer is already given back.
  void FinishDrag(int x);
  // The slider position under a pointer x during a drag.
  std::uint32_t DragPosition(int x) const;
  void SeekToPosition(std::uint32_t position);
  void DrawBar(std::uint32_t barAlpha);
  void DrawSlider(std::uint32_t position, std::uint32_t bloomAlpha);

  ui::Window& window_;
  const shell::PlaybackModel& playback_;
  PlaybackIntents& intents_;
  Images images_;
  const gfx::LabelFont* font_;
  gfx::Region sliderRegion_;
  std::uint32_t positions_;
  std::uint32_t sliderPos_ = 0;
  // A refresh (or a start of the timer) came while the window was hidden.
  bool positionStale_ = false;
  bool barHoverActive_ = false;
  bool sliderHoverActive_ = false;
  int grabOffset_ = 0;
  ui::BloomLevel barLevel_{player_layout::kBloomHoverLevels};
  ui::BloomLevel sliderLevel_{player_layout::kBloomHoverLevels};
  gfx::BitmapInfo timeBackground_;
  gfx::Bitmap timeCanvas_;
  // The remaining time as last drawn; empty before the first drawing.
  std::string drawnTime_;
  ui::Drag drag_;
  ui::Timer positionTimer_;
  ui::Timer barHoverTimer_;
  ui::Timer sliderHoverTimer_;
};

}  // namespace moxvale::player_window
