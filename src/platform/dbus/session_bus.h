#pragma once

// The program's one connection to the D-Bus session bus (sd-bus). The event
// loop owns it: it watches the connection's descriptor and deadline and
// handles what is pending on every turn. The objects served on it (the
// tray item, the media controls) borrow the connection and never wait on
// it: every call they make is asynchronous, so a bus that hangs cannot
// stall the loop.

#include <poll.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/dbus/bus_handles.h"

namespace moxvale::platform::dbus {

class SessionBus {
 public:
  // How long a call may wait for its answer.
  static constexpr std::uint64_t kAnswerTimeUsec = 1'000'000;

  // Null without a session bus.
  static std::unique_ptr<SessionBus> Open();
  // Sends what is queued, within the shutdown bound, and closes.
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  sd_bus* connection() const { return bus_.get(); }

  // For the loop: the descriptor with the poll events it waits for, and the
  // time left until sd-bus's next deadline, rounded up (nothing when it has
  // none). Process handles whatever is pending and answers false once the
  // connection is lost (the bus went away).
  pollfd PollEntry() const;
  std::optional<std::chrono::milliseconds> TimeLeft() const;
  bool Process();

 private:
  explicit SessionBus(BusConnection bus) : bus_(std::move(bus)) {}
  BusConnection bus_;
};

// The clock of sd-bus's deadlines, in microseconds.
std::uint64_t MonotonicUsec();

}  // namespace moxvale::platform::dbus
