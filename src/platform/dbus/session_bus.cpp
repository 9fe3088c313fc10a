#include "platform/dbus/session_bus.h"

#include <time.h>

#include <algorithm>

#include "platform/dbus/bus_flush.h"

namespace moxvale::platform::dbus {

std::uint64_t MonotonicUsec() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

std::unique_ptr<SessionBus> SessionBus::Open() {
  sd_bus* opened = nullptr;
  const int result = sd_bus_open_user(&opened);
  BusConnection bus(opened);
  if (result < 0) {
    return nullptr;
  }
  // Only asynchronous calls are made; this bounds any that is not.
  sd_bus_set_method_call_timeout(bus.get(), kAnswerTimeUsec);
  return std::unique_ptr<SessionBus>(new SessionBus(std::move(bus)));
}

SessionBus::~SessionBus() {
  // What is queued (names released, objects gone) goes out if the bus
  // takes it soon; a bus that hangs does not hold up the exit.
  FlushWithin(bus_.get(), kShutdownFlushBound);
}

pollfd SessionBus::PollEntry() const {
  const int events = sd_bus_get_events(bus_.get());
  return {sd_bus_get_fd(bus_.get()), static_cast<short>(events < 0 ? 0 : events), 0};
}

std::optional<std::chrono::milliseconds> SessionBus::TimeLeft() const {
  std::uint64_t deadline = UINT64_MAX;
  if (sd_bus_get_timeout(bus_.get(), &deadline) < 0 || deadline == UINT64_MAX) {
    return std::nullopt;
  }
  const auto usecLeft = static_cast<std::int64_t>(deadline) - static_cast<std::int64_t>(MonotonicUsec());
  return std::chrono::milliseconds{std::max<std::int64_t>(0, (usecLeft + 999) / 1000)};
}

bool SessionBus::Process() {
  int result = 0;
  while ((result = sd_bus_process(bus_.get(), nullptr)) > 0) {
  }
  return result >= 0 && sd_bus_is_open(bus_.get()) > 0;
}

}  // namespace moxvale::platform::dbus
