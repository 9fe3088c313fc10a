#pragma once

// Sending what is queued on a session-bus connection before it goes, with a
// bound: a bus daemon that stopped answering (stopped, hung, its socket
// full) must not hold up the program's exit.

#include <systemd/sd-bus.h>

#include <chrono>

namespace moxvale::platform::dbus {

// Writes the connection's queued messages until none is left, the
// connection closes, or `bound` has passed, whichever comes first.
// sd_bus_flush would wait without a limit.
void FlushWithin(sd_bus* bus, std::chrono::microseconds bound);

// The bound every flush at shutdown keeps.
inline constexpr std::chrono::milliseconds kShutdownFlushBound{250};

}  // namespace moxvale::platform::dbus
