#include "ui/hover_control.h"

#include <utility>

#include "gfx/draw.h"

namespace moxvale::ui {

HoverControl::HoverControl(Window& window, gfx::Region hitRegion, Rect area, Hover hover)
    : Control(window, std::move(hitRegion)),
      area_(area),
      hover_(hover),
      timer_(window, hover.timer, [this] { HoverStep(); }),
      level_(hover.maxLevel) {}

bool HoverControl::StartHover(Point point) {
  if (active_ || !Contains(point)) {
    return false;
  }
  timer_.Start(hover_.period);
  active_ = true;
  return true;
}

void HoverControl::HoverStep() {
  level_.Step(Rising(window().PointerInWindow()));
  if (window().visible()) {
    RestoreBackground();
    DrawLayers(level_.value());
    window().Present(area_);
    stale_ = false;
  } else {
    stale_ = true;  // nobody sees it: drawn at the show
  }
  if (level_.atRest()) {
    timer_.Stop();
    active_ = false;
  } else if (!active_) {
    // Stepped directly (a redraw from outside) under a resting pointer: the
    // timer takes over, so the level falls back once the pointer leaves.
    timer_.Start(hover_.period);
    active_ = true;
  }
}

void HoverControl::DrawIfStale() {
  if (std::exchange(stale_, false)) {
    RestoreBackground();
    DrawLayers(level_.value());
    window().AddDamage(area_);
  }
}

void HoverControl::SaveBackground() {
  background_ = gfx::CopyRectToBitmap(target(), area_);
}

void HoverControl::RestoreBackground() {
  if (background_.bitmap != nullptr) {
    gfx::CopyImage(target(), area_.topLeft(), *background_.bitmap);
  }
}

void HoverControl::DrawResting() {
  SaveBackground();
  DrawLayers(0);
}

}  // namespace moxvale::ui
