#pragma once

// The volume knob: a ring whose lit part, from its upper-left end
// clockwise, shows the volume (nothing at 0, the whole ring at 1). A drag
// that starts on the knob sets the volume as it goes: right or up raises
// it, left or down lowers it, 0.004 a pixel from where the drag began,
// pinned at 0 and 1. The value reaches the engine at once and stays for the
// following tracks. The knob blooms under the pointer, and all through a
// drag (level 0 to 7, 40 ms a step).

#include "gfx/bitmap_store.h"
#include "player_window/playback_intents.h"
#include "ui/drag.h"
#include "ui/hover_control.h"

namespace moxvale::player_window {

class VolumeKnob final : public ui::HoverControl {
 public:
  static constexpr float kDragScale = 0.004f;  // volume per pixel
  static constexpr float kArcStart = -59.0f;   // degrees, counter-clockwise
  static constexpr float kArcSweep = 199.0f;

  // Saves the box's pixels and draws the knob for the volume the engine
  // has (`volume`); nothing is presented.
  VolumeKnob(ui::Window& window, gfx::BitmapStore& bitmaps, PlaybackIntents& intents, float volume);

  float volume() const { return volume_; }
  bool dragging() const { return drag_.active(); }

  // The volume a drag reaches: its start volume plus 0.004 for each pixel
  // right or up from where it began, pinned at exactly 0 and 1.
  static float DragVolume(ui::Point start, float startVolume, ui::Point pointer);

  // Shows a volume set elsewhere (the engine has it already).
  void ShowVolume(float volume);

  // A press inside the knob: a drag may start from it; a click changes
  // nothing. The drag sets the volume as it goes; its release or a capture
  // taken away ends it where it stands.
  void OnPress(ui::Point point) override { drag_.Press(point); }
  void OnDrag(ui::Point point) override { drag_.Move(point); }
  void OnRelease(ui::Point point) override { drag_.Release(point); }
  void OnCaptureLost() override { drag_.CaptureLost(); }

 private:
  // Stores the volume, asks for it and redraws.
  void SetVolume(float volume);
  bool Rising(ui::Point pointer) const override { return dragging() || Contains(pointer); }
  void DrawLayers(std::uint32_t level) override;

  PlaybackIntents& intents_;
  gfx::BitmapInfo ring_;
  gfx::BitmapInfo litRing_;
  gfx::Bitmap litArc_;  // the lit ring cut for the volume, redrawn each time
  float volume_ = 0.0f;
  ui::Point dragStart_;
  float dragStartVolume_ = 0.0f;
  ui::Drag drag_;
};

}  // namespace moxvale::player_window
