#pragma once

// The base of the program's skinned windows (player, splash, about): a
// per-pixel-alpha window of the desktop whose whole look is one back buffer
// that its controls draw into, presented as it is or with a constant alpha.
//
// A derived window overrides the few handlers it needs; the base turns the
// desktop's messages into those calls, answers the hit test (the hand
// cursor over the clickable region, the caption move elsewhere) and runs
// the closing fade. It knows only the desktop seam and the drawing code.
//
// Scale: everything the window's own code and its controls handle is in
// logical pixels (boxes, regions, pointer positions, damage); the back
// buffer has the display's scale (device pixels to the logical pixel). The
// window is the one place that maps between them: the desktop window's
// size, the pointer positions it hears (back to logical), the damage it
// presents (to device pixels). The desktop knows nothing of the scale.
//
// Lifetime: windows are made with std::make_shared and opened with Open.
// The desktop window's procedure holds the object, so it lives as long as
// its desktop window (and as long as anyone else holds it); a running
// closing fade holds it too. Once the desktop window is destroyed, every
// call that would reach it does nothing.
//
// Controls (ui::Control) join their window as they are made, and it tests
// them in that order;
// the window hands them the pointer (hover starts, presses, and everything
// while one holds the pointer for a drag), derives the clickable region
// from their hit shapes, and routes each timer tick to the ui::Timer that
// carries its id.
//
// Drag detection answers later. A press that may start a drag asks
// WhenDragged (ui::Drag does it for the dragged controls) and returns; the
// desktop goes on with its loop, and the rest of the press runs as a
// continuation when the answer comes: on the first pointer move past the
// desktop's drag threshold, or never when the button goes up first (or the
// window is destroyed meanwhile). Other messages (timers, track changes)
// may run in between, so a continuation checks again what it relies on and
// reads state afresh instead of capturing it at the press.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/geometry.h"
#include "gfx/region.h"
#include "platform/event_loop.h"
#include "platform/window_system.h"
#include "ui/closing_fade.h"

namespace moxvale::ui {

class Control;
class Timer;

using gfx::Point;
using gfx::Rect;

// The constant alpha of every ordinary present and opaque blend.
inline constexpr std::uint8_t kOpaque = 255;

class Window : public std::enable_shared_from_this<Window> {
 public:
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  platform::EventLoop& loop() const { return loop_; }
  platform::WindowSystem& windows() const { return windows_; }
  platform::WindowHandle handle() const { return handle_; }
  // True while the desktop window exists.
  bool Exists() const { return windows_.Exists(handle_); }
  bool closing() const { return fade_.running(); }
  // Shown, from the start of its ShowChanged on: while hidden, controls
  // draw nothing that repeats (nobody sees it) and draw their state once
  // when it is shown.
  bool visible() const { return visible_; }

  // The composed picture. Controls draw their boxes into it and then
  // present. Empty in a window whose picture comes later, until it comes
  // (MakeBackBuffer).
  gfx::Bitmap& backBuffer() { return *backBuffer_; }
  const gfx::Bitmap& backBuffer() const { return *backBuffer_; }
  // The whole window in window coordinates (logical pixels).
  Rect frame() const { return {0, 0, width_ / scale_, height_ / scale_}; }

  // Presents the back buffer as it is; `damage` holds the pixels just drawn
  // (a control's box), and the present also carries what was drawn without
  // a present before (AddDamage). The damage of one turn of the desktop's
  // loop gathers and goes out in one present when the turn ends
  // (EventLoop::AtEndOfTurn), boxes that touch merged into one, so several
  // controls redrawn in one turn (timers due together, a track change) cost
  // one present, and a request for each area where their boxes meet. Nothing goes out when there is nothing
  // to carry, nor while the window is hidden: what was drawn meanwhile is
  // presented whole when the window is shown.
  void Present(Rect damage);
  // Gathers the presents of its lifetime into one at its end: several
  // controls redrawn for one event outside the window's own messages (a
  // playback change the window follows) cost one present too.
  class PresentBatch {
   public:
    explicit PresentBatch(Window& window) : window_(window) { ++window_.handling_; }
    ~PresentBatch() {
      if (--window_.handling_ == 0 && window_.presentAsked_ && window_.Exists()) {
        window_.FlushAtEndOfTurn();
      }
    }
    PresentBatch(const PresentBatch&) = delete;
    PresentBatch& operator=(const PresentBatch&) = delete;

   private:
    Window& window_;
  };

  // Notes pixels drawn into the back buffer that the next present brings to
  // the screen (a redraw that does not present by itself).
  void AddDamage(Rect damage);
  // Presents the whole back buffer scaled by `constantAlpha`.
  void PresentWhole(std::uint8_t constantAlpha = kOpaque);

  // Where the pointer is now, in window coordinates (polled: hover steps
  // read it on every tick rather than trusting the last pointer message).
  Point PointerInWindow() const;
  // The screen's pixel at the window point's top-left corner.
  Point ToScreen(Point windowPoint) const { return windows_.WindowToScreen(handle_, ToDevice(windowPoint)); }

  // The desktop timers of this window; ui::Timer runs them.
  void StartTimer(platform::TimerId id, platform::Milliseconds period);
  void StopTimer(platform::TimerId id);

  // The control that holds the pointer during a drag (null when none): it
  // hears every move, the release and the loss of the capture, and the
  // hand cursor stays up wherever the pointer goes.
  Control* pointerHolder() const { return holder_; }
  void HoldPointer(Control& control);
  void LetGoOfPointer();

  // Asks whether the press at `pressPoint` (window coordinates) becomes a
  // drag; runs `onDrag` when it does (see the continuation pattern above).
  void WhenDragged(Point pressPoint, std::function<void()> onDrag);

 protected:
  // The back buffer is a picture of the desktop (WindowSystem::NewPicture),
  // which it presents without a copy: blank, of the logical size at `scale`,
  Window(platform::EventLoop& loop, platform::WindowSystem& windows, int logicalWidth, int logicalHeight,
         int scale);
  // or holding a copy of `picture` (its size and scale),
  Window(platform::EventLoop& loop, platform::WindowSystem& windows, const gfx::Bitmap& picture);
  // or made later: the window has its size and scale from the start, and
  // no picture until MakeBackBuffer (a window that is not shown for a while
  // holds no pixels meanwhile).
  struct PictureLater {};
  Window(platform::EventLoop& loop, platform::WindowSystem& windows, int logicalWidth, int logicalHeight,
         int scale, PictureLater);
  // Makes the back buffer of a window made with PictureLater: blank, of the
  // window's size and scale.
  void MakeBackBuffer();
  // Lets go of the back buffer once nothing will draw or present it again
  // (the desktop window is gone), ahead of the object itself.
  void ReleaseBackBuffer() { backBuffer_ = std::make_shared<gfx::Bitmap>(); }

  // Where a window opens: its top-left corner on the screen, from the
  // desktop's work area and the window's size, all in the screen's pixels.
  using Placement = std::function<Point(Rect workArea, int width, int height)>;
  // Centred on the work area (halves truncate).
  static Point CentredOnWorkArea(Rect workArea, int width, int height);

  // Opens the desktop window, hidden, where `place` puts it, with the back
  // buffer's size. Call once, on an object owned by a std::shared_ptr.
  void Open(const std::string& title, const Placement& place);

  // Makes the whole window answer pointer messages: a press outside the
  // clickable region reaches the window too (with the arrow cursor) instead
  // of moving it.
  void DisableCaptionMove() { captionMove_ = false; }

  // Starts the closing fade: 25 ms ticks present the whole window at
  // 239, 223, ... 15, then OnFadedOut runs. From the start of the fade every
  // message gets the desktop's default handling (a second Close destroys
  // the window at once, which ends the fade).
  void StartClosingFade();

  // ---- handlers; the defaults do nothing unless said otherwise ----

  // Sent before the window appears or disappears.
  virtual void OnShowChanged(bool /*shown*/) {}
  // AddDamage noted pixels that wait for another control's present.
  virtual void OnDamageWaiting() {}
  // A press that no control holds, in window coordinates.
  virtual void OnLeftPress(Point /*point*/) {}
  // Asked to close; by default the window is destroyed.
  virtual void OnClose();
  // The window is being destroyed (also during a closing fade); its timers
  // end right after.
  virtual void OnDestroy() {}
  // The closing fade's end; by default the window is destroyed.
  virtual void OnFadedOut();
  // Any other message (the program's own); nothing for the default handling.
  virtual std::optional<platform::MessageResult> OnMessage(const platform::Message& /*message*/) {
    return std::nullopt;
  }

 private:
  friend class Control;
  friend class Timer;

  // A control joins its window when it is made, after those made before it
  // (the order of the hover and press tests), and leaves when it goes. The
  // clickable region is the union of the controls' hit shapes: inside it
  // the hit test puts up the hand cursor and pointer messages come to the
  // window; elsewhere a press moves the window.
  void AddControl(Control& control);
  void RemoveControl(Control& control);

  // Window points between logical and device pixels (a device pixel
  // belongs to the logical pixel it lies in, also left of and above the
  // window while the pointer is held).
  int Scale() const { return scale_; }
  Point ToDevice(Point point) const { return {point.x * Scale(), point.y * Scale()}; }
  Rect ToDevice(Rect rect) const {
    return {rect.x * Scale(), rect.y * Scale(), rect.width * Scale(), rect.height * Scale()};
  }
  Point ToLogical(Point device) const;

  platform::MessageResult Procedure(const platform::Message& message);
  platform::HitZone HitTest(Point screen);
  // Adds a box to the damage, merged with the boxes it touches.
  void NoteDamage(Rect damage);
  // Presents the gathered damage when the loop's turn ends (at once outside
  // a turn).
  void FlushAtEndOfTurn();
  // Presents the gathered damage now.
  void Flush();
  void PointerMoved(Point point);
  void LeftPressed(Point point);
  void CaptureLost();

  platform::EventLoop& loop_;
  platform::WindowSystem& windows_;
  // The window's size in device pixels, and the device pixels to the
  // logical one.
  int width_ = 0;
  int height_ = 0;
  int scale_ = 1;
  std::shared_ptr<gfx::Bitmap> backBuffer_;
  platform::WindowHandle handle_;
  gfx::Region clickable_;
  bool captionMove_ = true;
  bool visible_ = false;
  bool handShown_ = false;
  platform::Cursor savedCursor_ = platform::Cursor::Arrow;
  ClosingFade fade_;
  // Drawn since the last present and not on the screen yet: boxes that do
  // not touch one another.
  std::vector<Rect> pending_;
  // A flush waits for the end of the turn.
  bool flushQueued_ = false;
  // In the order of the hover and press tests.
  std::vector<Control*> controls_;
  Control* holder_ = nullptr;
  // Messages of this window being handled (nested sends count), and
  // whether a present was asked for meanwhile (damage noted without one
  // waits for the next present, as outside a message).
  int handling_ = 0;
  bool presentAsked_ = false;
  std::map<platform::TimerId, Timer*> timers_;
};

}  // namespace moxvale::ui
