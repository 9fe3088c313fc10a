#pragma once

// The desktop's windows: message windows and undecorated per-pixel-alpha
// windows, what is presented on them, the pointer, the cursor, the pointer
// capture, drag detection and the work area. Every operation runs on the
// user-interface thread; drag answers run there too.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "gfx/bitmap.h"
#include "platform/message.h"

namespace moxvale::platform {

// The answer of drag detection: true when the pointer left the desktop's
// drag threshold around the press point with the button down, false when the
// button went up first.
using DragProcedure = std::function<void(bool dragged)>;

enum class Cursor { Arrow, Hand };

struct WindowOptions {
  std::string title;
  // Position in screen coordinates and size.
  Rect bounds;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // ---- windows ----

  // A window that is never shown and only receives messages.
  virtual WindowHandle CreateMessageWindow(WindowProcedure procedure) = 0;
  // An undecorated window with per-pixel alpha, kept off the taskbar,
  // created hidden. Nothing is on screen until it is shown and presented.
  virtual WindowHandle OpenWindow(const WindowOptions& options, WindowProcedure procedure) = 0;
  // Sends MessageId::Destroy, then ends the window and everything it holds.
  virtual void Destroy(WindowHandle window) = 0;
  virtual bool Exists(WindowHandle window) const = 0;
  virtual bool IsShown(WindowHandle window) const = 0;
  virtual void Show(WindowHandle window) = 0;
  virtual void Hide(WindowHandle window) = 0;
  // Raises the window above the others and gives it the keyboard focus.
  virtual void BringToFront(WindowHandle window) = 0;
  virtual void Move(WindowHandle window, Point topLeft) = 0;
  // Position in screen coordinates and size; empty when it does not exist.
  virtual Rect Bounds(WindowHandle window) const = 0;
  // A transparent picture of `width` x `height` device pixels at `scale`
  // for a window to draw into and present: its pixels live where this
  // desktop presents them from without a copy (on X11, memory the server
  // reads directly). Any bitmap may be presented; the desktop's own cost
  // least. The default is an ordinary bitmap.
  virtual std::shared_ptr<gfx::Bitmap> NewPicture(int width, int height, int scale);
  // Puts a premultiplied picture on the window, every pixel scaled by
  // `constantAlpha` (255: as it is). The picture's alpha shapes the window:
  // fully transparent pixels let the pointer through. The window takes the
  // picture's size and keeps its position.
  //
  // `damage` (window coordinates) is a few boxes that hold every pixel that
  // may differ from the picture presented before; a desktop may send only
  // those, a request for each box. It does not need to be exact: outside
  // it the picture must equal the last one. Desktops send the whole picture
  // anyway where the last one is not on screen as it is: the first present,
  // a change of size or of constant alpha, the first present after the
  // window was shown. While the window is hidden a desktop may keep the
  // picture and send it when it is shown. A desktop that presents its own
  // picture without a copy keeps a reference to it, and repaints the
  // window from it as it is then (at a show, or where the window was
  // uncovered).
  virtual void Present(WindowHandle window, const gfx::Bitmap& picture, std::uint8_t constantAlpha,
                       std::span<const Rect> damage) = 0;
  // One box of damage.
  void Present(WindowHandle window, const gfx::Bitmap& picture, std::uint8_t constantAlpha, Rect damage) {
    Present(window, picture, constantAlpha, std::span<const Rect>(&damage, 1));
  }
  // The whole picture may have changed.
  void Present(WindowHandle window, const gfx::Bitmap& picture, std::uint8_t constantAlpha) {
    Present(window, picture, constantAlpha, Rect{0, 0, picture.width(), picture.height()});
  }

  // ---- pointer ----

  // In screen coordinates.
  virtual Point PointerPosition() const = 0;
  // The cursor over this window from now on; answers the one it replaces.
  virtual Cursor ChangeCursor(WindowHandle window, Cursor cursor) = 0;
  // All pointer messages go to this window until ReleasePointer, or until
  // the desktop takes the capture away (MessageId::CaptureLost).
  virtual void CapturePointer(WindowHandle window) = 0;
  virtual void ReleasePointer() = 0;
  // Watches a press at `pressPoint` (screen coordinates) without blocking
  // the loop; `answer` runs once, on the first pointer move past the
  // desktop's drag threshold (true) or the first release (false). The
  // pointer messages that decide it are not delivered. When the button is
  // already up, the answer is false at once. Nothing runs when the window is
  // destroyed first.
  virtual void DetectDrag(WindowHandle window, Point pressPoint, DragProcedure answer) = 0;

  // ---- screen ----

  // The work area of the primary monitor: the screen less panels and docks.
  virtual Rect WorkArea() const = 0;

  // ---- helpers for window procedures ----

  // The default handling of a message: Close destroys the window, HitTest
  // answers HitZone::Control, anything else answers 0.
  MessageResult HandleByDefault(WindowHandle window, const Message& message);
  Point ScreenToWindow(WindowHandle window, Point screen) const;
  Point WindowToScreen(WindowHandle window, Point client) const;
};

}  // namespace moxvale::platform
