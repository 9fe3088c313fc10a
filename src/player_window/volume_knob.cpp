#include "player_window/volume_knob.h"

#include "player_window/player_layout.h"

namespace moxvale::player_window {

using namespace player_layout;

VolumeKnob::VolumeKnob(ui::Window& window, app::Shell& shell, float startVolume)
    : window_(window),
      hitRegion_(gfx::Region::Ellipse(kKnob.left, kKnob.top, kKnob.right, kKnob.bottom)),
      volume_(startVolume) {
  if (shell.engine) {
    shell.engine->SetVolume(volume_);
  }
}

bool VolumeKnob::StartHover(ui::Point) {
  return false;
}

void VolumeKnob::HoverStep() {
  window_.StopTimer(TIMER_VOLUME_HOVER);
}

void VolumeKnob::Press(ui::Point) {}

void VolumeKnob::DragTo(ui::Point) {}

void VolumeKnob::EndDrag() {}

}  // namespace moxvale::player_window
