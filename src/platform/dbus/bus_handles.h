#pragma once

// Owners for what sd-bus hands out, so every path out of a function gives
// back what it took: connections, slots (a vtable, a match, a pending call)
// and messages. sd-bus fills a plain pointer; it is handed to its owner in
// the next statement, before anything can use or leak it.

#include <systemd/sd-bus.h>

#include <memory>

namespace moxvale::platform::dbus {

// A reference to a connection someone else opened and closes.
struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_unref(bus); }
};
// A connection of our own: closed (nothing more is sent or read) and let go.
struct BusCloseUnref {
  void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
// A connection of our own whose queued messages all go out before it
// closes, however long that takes: for tests and short-lived helpers only.
struct BusFlushCloseUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
// Letting go of a slot undoes what made it: the object leaves the bus, the
// match is removed, the pending call's answer is ignored.
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

using BusRef = std::unique_ptr<sd_bus, BusUnref>;
using BusConnection = std::unique_ptr<sd_bus, BusCloseUnref>;
using FlushingBusConnection = std::unique_ptr<sd_bus, BusFlushCloseUnref>;
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotUnref>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

}  // namespace moxvale::platform::dbus
