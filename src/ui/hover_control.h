#pragma once

// The hover pattern every lit control shares. A control owns an area of its
// window's back buffer and keeps a copy of the pixels that were under it
// when it was made. A pointer move inside its hit region starts its hover
// timer; from then on every tick polls the real pointer, moves the hover
// level one step (up inside the region, down outside), puts the saved
// background back, draws the control's layers for the new level over it,
// presents the area, and stops the timer once the level is back at 0. The
// last tick so draws the resting look before the timer stops, and a pointer
// that left between two ticks (with no pointer message to tell) still lets
// the level fall back to rest. While the window is hidden a step moves the
// level without drawing; the show draws the look it stands at.

#include <cstdint>

#include "gfx/bitmap.h"
#include "gfx/bitmap_store.h"
#include "gfx/region.h"
#include "platform/event_loop.h"
#include "ui/bloom_level.h"
#include "ui/control.h"
#include "ui/timer.h"
#include "ui/window.h"

namespace moxvale::ui {

class HoverControl : public Control {
 public:
  struct Hover {
    platform::TimerId timer = 0;
    platform::Milliseconds period{};
    std::uint32_t maxLevel = 0;
  };

  // `area` is the part of the back buffer the control draws (and saves);
  // `hitRegion` where the pointer lights it and presses reach it.
  HoverControl(Window& window, gfx::Region hitRegion, Rect area, Hover hover);

  const gfx::Region& hitRegion() const { return hitShape(); }
  Rect area() const { return area_; }
  platform::TimerId timer() const { return hover_.timer; }
  std::uint32_t hoverLevel() const { return level_.value(); }
  bool hoverActive() const { return active_; }

  // The start of a hover on a pointer move: when the control rests and the
  // point lies in its hit region, starts the hover timer and answers true.
  bool StartHover(Point point) override;
  // One tick of the hover timer (also run directly where a control must
  // redraw at once; it then moves the level one step as well, and starts
  // the timer when that left the level above rest).
  void HoverStep();
  void DrawIfStale() override;

 protected:
  gfx::Bitmap& target() const { return window().backBuffer(); }

  // Keeps a copy of the back buffer under the area: the background every
  // redraw starts from. Made before the control first draws itself.
  void SaveBackground();
  const gfx::BitmapInfo& background() const { return background_; }
  // Puts the saved background back under the area. A control without a
  // saved background (one that overwrites its whole area) redraws it here.
  virtual void RestoreBackground();
  // Draws the control's layers for `level` over the restored background.
  virtual void DrawLayers(std::uint32_t level) = 0;
  // Whether a tick raises the level; by default, while the pointer (in
  // window coordinates) lies in the hit region.
  virtual bool Rising(Point pointer) const { return Contains(pointer); }

  // The resting look at creation: the saved background is taken first, then
  // the layers of level 0 are drawn. Nothing is presented.
  void DrawResting();

 private:
  Rect area_;
  Hover hover_;
  Timer timer_;
  gfx::BitmapInfo background_;
  BloomLevel level_;
  bool active_ = false;
  // A step came while the window was hidden: its look is drawn at the show.
  bool stale_ = false;
};

}  // namespace moxvale::ui
