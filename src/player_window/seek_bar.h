#pragma once

// The seek bar with the remaining time. For now it holds its place in the
// window: the bar drawn at rest, its hit rectangle in the clickable region,
// and the position timer at the period the track's length gives. The
// slider, the time display, seeking and the blooms come next, behind this
// interface.

#include <cstdint>

#include "app/shell.h"
#include "gfx/bitmap_store.h"
#include "ui/hover_control.h"

namespace moxvale::player_window {

class SeekBar {
 public:
  // Slider positions along the bar.
  static constexpr std::uint32_t kPositions = 75;

  // Draws the bar at rest; when `playing`, starts the position timer.
  SeekBar(ui::Window& window, app::Shell& shell, bool playing);

  const gfx::Region& barRegion() const { return barRegion_; }
  bool dragging() const { return false; }

  // Hover start on a pointer move (slider first, then bar); true when one
  // started.
  bool StartHover(ui::Point point);
  // Timers 106 and 107.
  void HoverStep();
  // A press inside the bar.
  void Press(ui::Point point);
  void DragTo(ui::Point point);
  void EndDrag(ui::Point point);

  // Redraws the position now and (re)starts the position timer with the
  // period the track's length gives.
  void StartPositionTimer();
  void StopPositionTimer();
  // Timer 108.
  void RefreshPosition();

  // Half the time one slider position spans, within 250 to 1000 ms.
  static platform::Milliseconds PositionPeriod(double lengthMs);

 private:
  ui::Window& window_;
  app::Shell& shell_;
  gfx::Region barRegion_;
};

}  // namespace moxvale::player_window
