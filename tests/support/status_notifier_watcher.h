#pragma once

// A StatusNotifierWatcher for tests, on the session bus of
// DBUS_SESSION_BUS_ADDRESS: it records the item that registers, reads its
// properties and calls its methods, all on its own thread and bus
// connection, so that an item served by the test's own loop can answer.

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbus/bus_handles.h"

namespace moxvale::platform::testing {

class TestWatcher {
 public:
  struct Seen {
    std::string service;
    std::string id;
    std::string tooltip;
    std::vector<std::uint8_t> pixmap;
    int pixmapWidth = 0;
    int pixmapHeight = 0;
  };

  TestWatcher();
  ~TestWatcher();
  TestWatcher(const TestWatcher&) = delete;
  TestWatcher& operator=(const TestWatcher&) = delete;
  // True when it owns the watcher's name on the bus.
  bool ready() const { return ready_; }

  // Serves the bus on a thread until a registration arrives, then reads the
  // item's properties, then waits for `readAgain` and reads the tooltip
  // again, then calls ContextMenu at (400, 300). Each wait is bounded
  // (fifteen seconds: the program refuses the menu during its intro).
  void Start(std::atomic<bool>& readAgain);
  // What the first and the second reading found, once they are done.
  std::optional<Seen> first() const { return Read(first_); }
  std::optional<Seen> second() const { return Read(second_); }
  // True once the ContextMenu call was answered.
  bool menuCalled() const { return menuCalled_; }

 private:
  static int OnRegister(sd_bus_message* message, void* self, sd_bus_error*);
  bool Serve(const std::function<bool()>& done);
  std::string ReadString(const char* property);
  std::string ReadTooltip();
  void ReadPixmap(Seen& seen);
  void Publish(const Seen& seen, std::optional<Seen>& slot);
  std::optional<Seen> Read(const std::optional<Seen>& slot) const;

  dbus::FlushingBusConnection bus_;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> menuCalled_{false};
  std::string registered_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::optional<Seen> first_;
  std::optional<Seen> second_;
};

// The title of the tooltip of the item `service` serves; nothing when it
// cannot be read.
std::optional<std::string> ReadItemTooltip(sd_bus* bus, const std::string& service);

// Whether some connection of the session bus owns `name`; nothing when the
// bus cannot be asked.
std::optional<bool> BusNameHasOwner(const std::string& name);
// The unique name of the connection that owns `name`; nothing when none
// does or the bus cannot be asked.
std::optional<std::string> BusNameOwner(const std::string& name);

}  // namespace moxvale::platform::testing
