#pragma once

// The desktop: everything the program asks of the windowing system, behind
// one interface. The real implementation talks to an X11 server; tests use
// the in-memory desktop of platform/virtual/, whose clock is advanced by hand.
// Nothing above this interface sees an X11, SDL or D-Bus header.
//
// Threads: every operation runs on the user-interface thread, the thread
// that runs the loop, except Post, which any thread may call. Window
// procedures, timer procedures and drag answers all run on that thread.
//
// Windows: each window has one procedure that receives every message of the
// window: a message id, one integer parameter, a point (for the hit test
// and the pointer messages) and, for messages sent on the user-interface
// thread, a pointer to a typed payload. A procedure hands what it
// does not handle to HandleByDefault.

#include <cassert>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>

#include "gfx/bitmap.h"
#include "gfx/geometry.h"
#include "platform/media_control.h"

namespace moxvale::platform {

// The drawing code's own geometry: one point and one rectangle type for the
// whole program.
using gfx::Point;
using gfx::Rect;

using Milliseconds = std::chrono::milliseconds;

// A window. Handles are numbered from 1 and never given twice, so a handle
// kept after its window was destroyed names no window (Exists answers false
// and every call on it does nothing). The null handle names no window.
struct WindowHandle {
  std::uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  friend auto operator<=>(const WindowHandle&, const WindowHandle&) = default;
};

enum class MessageId : std::uint32_t {
  // Asked to close. By default the window is destroyed.
  Close = 1,
  // The window is being destroyed; it still exists during this message.
  // Its timers, capture and pending drag detection end right after.
  Destroy,
  // Sent by Show and Hide before the window appears or disappears, only when
  // its visibility changes; param is 1 for shown, 0 for hidden.
  ShowChanged,
  // A window timer ran out; param is the timer's id.
  Timer,
  // Which zone of the window is under the pointer; point is in screen
  // coordinates. The answer is a HitZone. By default the whole window is
  // a control zone.
  HitTest,
  // Pointer messages, point in window coordinates. They reach a window where
  // its hit test answered HitZone::Control, and the window holding the
  // capture wherever the pointer is.
  PointerMove,
  LeftPress,
  LeftRelease,
  // A popup menu item was chosen; param is its command.
  Command,
  // The pointer capture this window held was taken away (the window was
  // hidden or unmapped, or another grab replaced it); no release message
  // follows. Not sent when the window itself calls ReleasePointer.
  CaptureLost,
  // The program's own messages are numbered from here on.
  FirstPrivate = 1024,
};

// True for the messages whose point is in window coordinates.
constexpr bool IsPointerMessage(MessageId id) {
  return id == MessageId::PointerMove || id == MessageId::LeftPress || id == MessageId::LeftRelease;
}

class Message {
 public:
  MessageId id{};
  // The timer id, the shown flag, the command, a tray event or a private
  // message's argument.
  std::uint64_t param = 0;

  explicit Message(MessageId messageId = {}, std::uint64_t messageParam = 0)
      : id(messageId), param(messageParam) {}
  // The hit test of the point (screen coordinates).
  static Message HitTest(Point screen) { return Message(MessageId::HitTest, 0, screen); }
  // A pointer message at the point (window coordinates).
  static Message Pointer(MessageId id, Point window) {
    assert(IsPointerMessage(id));
    return Message(id, 0, window);
  }
  // A message carrying a pointer to `payload`, for a Send on the
  // user-interface thread: the receiver may read it during the call only.
  template <typename T>
  static Message Carrying(MessageId id, const T& payload) {
    Message message(id);
    message.payload_ = &payload;
    message.payloadType_ = &typeid(T);
    return message;
  }

  // The point of a HitTest, in screen coordinates.
  Point ScreenPoint() const {
    assert(id == MessageId::HitTest);
    return point_;
  }
  // The point of a pointer message, in window coordinates.
  Point WindowPoint() const {
    assert(IsPointerMessage(id));
    return point_;
  }
  // What the message carries when it is a T; null when it carries nothing
  // (posted messages never do) or something else.
  template <typename T>
  const T* Payload() const {
    return payloadType_ != nullptr && *payloadType_ == typeid(T) ? static_cast<const T*>(payload_) : nullptr;
  }
  // The message as a post delivers it: what it points at is only sure to
  // live during a Send.
  Message WithoutPayload() const { return Message(id, param, point_); }

 private:
  Message(MessageId messageId, std::uint64_t messageParam, Point point)
      : id(messageId), param(messageParam), point_(point) {}

  Point point_{};
  const void* payload_ = nullptr;
  const std::type_info* payloadType_ = nullptr;
};

using MessageResult = std::intptr_t;
using WindowProcedure = std::function<MessageResult(WindowHandle, const Message&)>;

// The answer to MessageId::HitTest.
enum class HitZone : MessageResult {
  // Pointer messages go to the window (the window sets the hand cursor).
  Control = 1,
  // A left press here moves the window with the desktop's own window move.
  Caption = 2,
};

using TimerId = std::uint32_t;
// Thread timers are numbered from 1 and never numbered twice.
using ThreadTimerId = std::uint64_t;
// Runs on every tick of a thread timer, with the timer's own id so that the
// procedure can stop it.
using ThreadTimerProcedure = std::function<void(ThreadTimerId)>;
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

// What a tray icon reports to its owner window, as the param of the
// owner's tray message.
enum class TrayEvent : std::uint64_t {
  Other = 0,  // moves, releases, other buttons
  LeftPress = 1,
  RightPress = 2,
};

struct MenuItem {
  std::string text;
  std::uint32_t command = 0;
  bool enabled = true;  // a disabled item is greyed and cannot be chosen
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// The three keyboard indicator lights.
struct LightSet {
  bool numLock = false;
  bool capsLock = false;
  bool scrollLock = false;
  friend bool operator==(const LightSet&, const LightSet&) = default;
};

// The keyboard's indicator lights, taken over for the run: they show what
// Set says and no longer the lock states, which are neither read nor
// changed.
class KeyboardLights {
 public:
  virtual ~KeyboardLights() = default;
  // Sets all three lights; each call sets them afresh.
  virtual void Set(LightSet lights) = 0;
  // Switches all lights off and gives them back to the lock states. Later
  // calls do nothing. Implementations also close on destruction.
  virtual void Close() = 0;
  // A procedure that does what Close does from any thread, even while the
  // user-interface thread is stuck, and whether or not this object still
  // lives (a shutdown that hangs must still give the lights back).
  virtual std::function<void()> MakeRescue() const = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // ---- process ----

  // Takes the per-user lock of this name for the desktop's lifetime. False
  // when another process holds it.
  virtual bool AcquireSingleInstance(std::string_view name) = 0;
  // False when there is no display to put windows on.
  virtual bool HasDisplay() const = 0;
  // Shows a message box with an error icon (where a display exists) and
  // writes the text to standard error; returns when it was dismissed.
  virtual void ShowFatalMessage(std::string_view caption, std::string_view text) = 0;
  // Creates the program's per-user settings marker; true when this call
  // created it, false when it existed or could not be created.
  virtual bool CreateFirstRunMarker() = 0;
  // Opens a web address in the user's browser without waiting for it.
  virtual void OpenAddress(std::string_view address) = 0;
  // The keyboard's indicator lights, or null when they cannot be driven.
  virtual std::unique_ptr<KeyboardLights> OpenKeyboardLights() = 0;

  // ---- the loop ----

  // A monotonic clock.
  virtual Milliseconds Now() const = 0;
  // Runs the loop until Quit; returns Quit's exit code.
  virtual int Run() = 0;
  // Makes Run return with this code once the current message is handled.
  virtual void Quit(int exitCode) = 0;
  // Blocks the user-interface thread: no message, timer or input is
  // handled meanwhile.
  virtual void SleepUiThread(Milliseconds duration) = 0;

  // Runs `procedure` once at the end of the current turn of the loop: after
  // the input, posted messages and due timers the turn handles, before the
  // loop waits. What windows present during one turn so goes out together.
  // Outside a turn (before Run, or a call from a test) it runs at once, as
  // it does by default.
  virtual void AtEndOfTurn(std::function<void()> procedure) { procedure(); }

  // Queues a message for the window and wakes the loop. Any thread may call
  // it. A message whose window is gone when its turn comes is dropped.
  virtual void Post(WindowHandle window, const Message& message) = 0;
  // Hands a message to the window's procedure at once and returns its
  // answer; 0 when the window does not exist.
  virtual MessageResult Send(WindowHandle window, const Message& message) = 0;

  // Starts the window timer (window, id), or restarts it with this period
  // when it runs. Its ticks arrive as MessageId::Timer. Destroying the
  // window stops its timers.
  virtual void StartTimer(WindowHandle window, TimerId id, Milliseconds period) = 0;
  virtual void StopTimer(WindowHandle window, TimerId id) = 0;
  // A timer of no window: its procedure runs on every tick until stopped.
  virtual ThreadTimerId StartThreadTimer(Milliseconds period, ThreadTimerProcedure procedure) = 0;
  virtual void StopThreadTimer(ThreadTimerId id) = 0;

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
  // picture and send it when it is shown.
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

  // ---- tray ----

  // Puts the program's icon in the notification area. Its presses arrive
  // at `owner` as posted messages `callback` with a TrayEvent as param. The
  // tooltip is shown as given. Without a notification area nothing shows.
  virtual void AddTrayIcon(WindowHandle owner, MessageId callback, std::string_view tooltip) = 0;
  virtual void SetTrayTooltip(std::string_view tooltip) = 0;
  virtual void RemoveTrayIcon() = 0;
  // Opens a popup menu with its bottom right corner at `anchor` (screen
  // coordinates), so it opens above and left of it, and returns at once.
  // A chosen item arrives at `owner` as a posted MessageId::Command with the
  // item's command; dismissing the menu sends nothing. An open menu closes
  // when another one opens.
  virtual void ShowPopupMenu(WindowHandle owner, Point anchor, std::span<const MenuItem> items) = 0;

  // ---- media controls ----

  // Offers the player to the desktop's media controls until withdrawn;
  // `cover` is the picture they show with every track. `control` must
  // outlive the publication. Desktops without media controls do nothing.
  virtual void PublishMediaControl(MediaControl& control, const gfx::Bitmap& cover);
  virtual void WithdrawMediaControl();
  // The state, the track, the volume or whether the player can be raised
  // may have changed: the desktop reads them again and tells its clients
  // what did.
  virtual void MediaControlChanged();
  // The position jumped to `position` (a seek).
  virtual void MediaControlSeeked(Microseconds position);

  // ---- helpers for window procedures ----

  // The default handling of a message: Close destroys the window, HitTest
  // answers HitZone::Control, anything else answers 0.
  MessageResult HandleByDefault(WindowHandle window, const Message& message);
  Point ScreenToWindow(WindowHandle window, Point screen) const;
  Point WindowToScreen(WindowHandle window, Point client) const;
};

}  // namespace moxvale::platform
