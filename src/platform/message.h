#pragma once

// What the desktop's windows exchange with the program: window handles and
// the messages their procedures receive.
//
// Each window has one procedure that receives every message of the window:
// a message id, one integer parameter, a point (for the hit test and the
// pointer messages) and, for messages sent on the user-interface thread, a
// pointer to a typed payload. A procedure hands what it does not handle to
// WindowSystem::HandleByDefault.

#include <cassert>
#include <chrono>
#include <cstdint>
#include <functional>
#include <typeinfo>

#include "gfx/geometry.h"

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

}  // namespace moxvale::platform
