/*
 * Drives sd-bus processing and waiting while output is pending, capping each wait at the time
 * left.
 */
#include "platform/dbus/bus_flush.h"

#include <poll.h>

namespace moxvale::platform::dbus {

void FlushWithin(sd_bus* bus, std::chrono::microseconds bound) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + bound;
  // Stops once the connection is closed, nothing is waiting to be written (no POLLOUT), or the
  // deadline has passed.
  for (Clock::time_point now = Clock::now();
       sd_bus_is_open(bus) > 0 && (sd_bus_get_events(bus) & POLLOUT) != 0 && now < end; now = Clock::now()) {
    sd_bus_process(bus, nullptr);
    sd_bus_wait(bus, static_cast<std::uint64_t>(
                         std::chrono::duration_cast<std::chrono::microseconds>(end - now).count()));
  }
}

}  // namespace moxvale::platform::dbus
