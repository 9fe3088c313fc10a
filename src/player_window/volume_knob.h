#pragma once

// The volume knob. For now it holds its place in the window: its circle in
// the clickable region and the start volume handed to the engine; the ring,
// its bloom and the drag come next, behind this interface.

#include "app/shell.h"
#include "gfx/region.h"
#include "ui/window.h"

namespace moxvale::player_window {

class VolumeKnob {
 public:
  VolumeKnob(ui::Window& window, app::Shell& shell, float startVolume);

  const gfx::Region& hitRegion() const { return hitRegion_; }
  bool Contains(ui::Point point) const { return hitRegion_.Contains(point.x, point.y); }
  float volume() const { return volume_; }
  bool dragging() const { return false; }

  bool StartHover(ui::Point point);
  // Timer 111.
  void HoverStep();
  // A press inside the knob.
  void Press(ui::Point point);
  void DragTo(ui::Point point);
  void EndDrag();

 private:
  ui::Window& window_;
  gfx::Region hitRegion_;
  float volume_;
};

}  // namespace moxvale::player_window
