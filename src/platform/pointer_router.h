#pragma once

// Where a desktop's pointer events go: the capture, drag detection and a
// caption move the desktop does itself. The desktop reports what its
// pointer did, in screen coordinates, with the window under the pointer;
// the router asks that window's hit test and sends the pointer messages in
// window coordinates, as the seam describes. What the windowing system
// must be told (grabs, the window manager's move) stays with the desktop.

#include <optional>

#include "platform/event_loop.h"
#include "platform/window_system.h"

namespace moxvale::platform {

class PointerRouter {
 public:
  // How far the pointer must move from a press, in either direction, for a
  // drag: more than this many pixels, where the desktop knows no other
  // threshold.
  static constexpr int kDefaultDragThreshold = 4;

  PointerRouter(EventLoop& loop, WindowSystem& windows) : loop_(loop), windows_(windows) {}

  // ---- pointer events ----

  // The pointer moved to `screen` over `under` (null: no window of ours).
  void Moved(WindowHandle under, Point screen);
  enum class Press {
    Routed,     // delivered, or nothing takes it
    OnCaption,  // on the caption of `under`, now raised: the desktop starts the move
  };
  Press Pressed(WindowHandle under, Point screen);
  // True when the release ended a move the router did (MoveWithPointer).
  bool Released(WindowHandle under, Point screen);

  // ---- capture ----

  WindowHandle capture() const { return capture_; }
  // The window takes the capture; another holder hears CaptureLost.
  void Capture(WindowHandle window);
  // Ends the capture without a message; answers the holder it had.
  WindowHandle Release();
  // The capture was taken away: the holder hears CaptureLost.
  void TakeCaptureAway();
  // Takes the capture away when this window holds it (it was hidden).
  void TakeCaptureAwayFrom(WindowHandle window);

  // ---- drag detection ----

  // Watches the press at `pressPoint` until a move of more than
  // `threshold` pixels (true) or the release (false); with the button up
  // already, answers false at once. Nothing for a window that is gone.
  void DetectDrag(WindowHandle window, Point pressPoint, bool buttonDown, int threshold,
                  DragProcedure answer);

  // ---- caption moves ----

  // The router moves the window with the pointer until the release.
  void MoveWithPointer(WindowHandle window, Point screen);

  // The window is being destroyed: its capture, pending drag and move end
  // without a message. True when it held the pointer (capture or move).
  bool Forget(WindowHandle window);

 private:
  struct PendingDrag {
    WindowHandle window;
    Point pressPoint;
    int threshold;
    DragProcedure answer;
  };
  struct CaptionMove {
    WindowHandle window;
    Point grabOffset;  // pointer minus the window's top left at the press
  };

  // Runs and drops the pending drag detection's answer.
  void AnswerDrag(bool dragged);
  HitZone HitTestAt(WindowHandle window, Point screen);
  void SendPointer(WindowHandle window, MessageId id, Point screen);
  // To the capture holder, else to `under` when its hit test says Control.
  void Route(WindowHandle under, MessageId id, Point screen);

  EventLoop& loop_;
  WindowSystem& windows_;
  WindowHandle capture_;
  std::optional<PendingDrag> pendingDrag_;
  std::optional<CaptionMove> captionMove_;
};

}  // namespace moxvale::platform
