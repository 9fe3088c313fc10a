#pragma once

// A control of a window: a part of the window's back buffer that draws
// itself and answers the pointer inside its hit shape (window coordinates).
//
// A control joins its window when it is made; the window tests its controls
// in the order they were made and hands them the pointer:
//   - on every pointer move, StartHover to each in turn until one starts
//     its hover (at most one starts per move);
//   - a press to the first whose hit shape holds the point;
//   - while a control holds the pointer (a drag it started, see ui::Drag),
//     every move, the release and the loss of the capture to that control.
// Controls own their timers (ui::Timer) and redraw and present their own
// area; the window only routes.

#include "gfx/region.h"
#include "ui/window.h"

namespace moxvale::ui {

class Control {
 public:
  virtual ~Control() { window_.RemoveControl(*this); }
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const gfx::Region& hitShape() const { return hitShape_; }
  bool Contains(Point point) const { return hitShape_.Contains(point); }

  // A pointer move over the window: starts the hover when the control rests
  // and the point lies in it; true when it did.
  virtual bool StartHover(Point /*point*/) { return false; }
  // A press inside the hit shape.
  virtual void OnPress(Point /*point*/) {}
  // While the control holds the pointer: a move, the release, and the
  // capture taken away by someone else (no release follows).
  virtual void OnDrag(Point /*point*/) {}
  virtual void OnRelease(Point /*point*/) {}
  virtual void OnCaptureLost() {}
  // The window is being shown: draws what changed while it was hidden,
  // when a redraw was left undone then; presents nothing by itself.
  virtual void DrawIfStale() {}

 protected:
  // Joins `window` after the controls made before it.
  Control(Window& window, gfx::Region hitShape) : window_(window), hitShape_(std::move(hitShape)) {
    window_.AddControl(*this);
  }

  Window& window() const { return window_; }

 private:
  Window& window_;
  gfx::Region hitShape_;
};

}  // namespace moxvale::ui
