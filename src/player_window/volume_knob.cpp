#include "player_window/volume_knob.h"

#include <algorithm>

#include "gfx/draw.h"
#include "player_window/player_layout.h"

namespace moxvale::player_window {

using namespace player_layout;

namespace {

// The ring's centre and the radius of the wedge that cuts it, in the
// knob's own pixels.
constexpr gfx::Point kArcCentre{18, 23};
constexpr double kArcRadius = 25.0;

constexpr std::uint32_t kRingRest = 31;
constexpr std::uint32_t kRingPerLevel = 16;
constexpr std::uint32_t kLitRest = 95;
constexpr std::uint32_t kLitPerLevel = 24;

}  // namespace

VolumeKnob::VolumeKnob(ui::Window& window, gfx::BitmapStore& bitmaps, PlaybackIntents& intents, float volume)
    : HoverControl(window, gfx::Region::Ellipse(kKnob.x, kKnob.y, kKnob.right(), kKnob.bottom()), kKnob,
                   {timer::kVolumeHover, kBloomHoverPeriod, kBloomHoverLevels}),
      intents_(intents),
      ring_(bitmaps.Lookup("M_VOLUME.BMP")),
      litRing_(bitmaps.Lookup("M_VOLUMEBLOOM.BMP")),
      // The lit ring's size and scale; each draw copies the ring in anew.
      litArc_(litRing_.bitmap != nullptr ? *litRing_.bitmap : gfx::Bitmap()),
      volume_(volume),
      drag_(
          *this, window,
          {.begin =
               [this](ui::Point start) {
                 dragStart_ = start;
                 dragStartVolume_ = volume_;
               },
           .move = [this](ui::Point point) { SetVolume(DragVolume(dragStart_, dragStartVolume_, point)); }}) {
  DrawResting();
}

float VolumeKnob::DragVolume(ui::Point start, float startVolume, ui::Point pointer) {
  const int pixels = (pointer.x - start.x) - (pointer.y - start.y);
  const auto v = static_cast<float>(pixels * static_cast<double>(kDragScale) + startVolume);
  if (v > 0.0f && v >= 1.0f) {
    return 1.0f;
  }
  if (v <= 0.0f) {
    return 0.0f;
  }
  return v;
}

void VolumeKnob::SetVolume(float volume) {
  volume_ = volume;
  intents_.SetVolume(volume);
  HoverStep();
}

void VolumeKnob::ShowVolume(float volume) {
  if (volume != volume_) {
    volume_ = volume;
    HoverStep();
  }
}

void VolumeKnob::DrawLayers(std::uint32_t level) {
  gfx::Bitmap& target = this->target();
  if (ring_.bitmap != nullptr) {
    gfx::BlendImage(target, area().topLeft(), *ring_.bitmap,
                    gfx::ConstantAlpha(level * kRingPerLevel + kRingRest));
  }
  if (litRing_.bitmap == nullptr) {
    return;
  }
  // The wedge clears the ring from its lower-right end up through the part
  // the volume leaves dark.
  gfx::CopyImage(litArc_, {0, 0}, *litRing_.bitmap);
  gfx::ClearWedge(litArc_, kArcCentre, kArcRadius, kArcStart, (1.0f - volume_) * kArcSweep);
  gfx::BlendImage(target, area().topLeft(), litArc_,
                  static_cast<std::uint8_t>(std::min<std::uint32_t>(255, level * kLitPerLevel + kLitRest)));
}

}  // namespace moxvale::player_window
