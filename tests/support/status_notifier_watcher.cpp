/*
 * Runs a fake StatusNotifierWatcher for tests on its own session-bus connection. The constructor
 * claims the watcher name and exports RegisterStatusNotifierItem. Start's thread then serves the
 * bus until an item registers, reads its Id, tooltip title and first icon pixmap into first_,
 * waits for readAgain, reads the tooltip again into second_, and finally calls the item's
 * ContextMenu. The slots are filled on that thread and read by the test thread under mutex_. The
 * free functions each open a fresh connection of their own to ask the bus daemon about name
 * ownership.
 */
#include "support/status_notifier_watcher.h"

#include <chrono>
#include <cstdlib>

namespace moxvale::platform::testing {

// If the bus does not open or the name cannot be claimed, the constructor returns before exporting
// anything, so ready_ stays false.
TestWatcher::TestWatcher() {
  sd_bus* opened = nullptr;
  const int result = sd_bus_open_user(&opened);
  bus_.reset(opened);
  if (result < 0 || sd_bus_request_name(bus_.get(), "org.kde.StatusNotifierWatcher", 0) < 0) {
    return;
  }
  // sd-bus keeps a pointer to the vtable for as long as the object stays registered, so it is
  // static and lives for the whole program.
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", &TestWatcher::OnRegister,
                    SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  // `this` becomes the userdata that OnRegister receives as `self`. ready_ is true only when the
  // name was claimed and the object was exported.
  ready_ = sd_bus_add_object_vtable(bus_.get(), nullptr, "/StatusNotifierWatcher",
                                    "org.kde.StatusNotifierWatcher", vtable, this) >= 0;
}

TestWatcher::~TestWatcher() {
  // Serve checks stop_ before each bus wait of at most 10 ms, so a thread still waiting for a
  // registration or for readAgain returns soon after this.
  stop_ = true;
  if (thread_.joinable()) {
    thread_.join();
  }
}

// readAgain is captured by reference, so it must outlive the thread, which the destructor joins.
// If either Serve gives up (stop or its 15-second deadline), the thread returns early: later slots
// stay empty and menuCalled_ stays false.
void TestWatcher::Start(std::atomic<bool>& readAgain) {
  thread_ = std::thread([this, &readAgain] {
    if (!Serve([&] { return !registered_.empty(); })) {
      return;
    }
    Seen seen;
    seen.service = registered_;
    seen.id = ReadString("Id");
    seen.tooltip = ReadTooltip();
    ReadPixmap(seen);
    Publish(seen, first_);
    if (!Serve([&] { return readAgain.load(); })) {
      return;
    }
    // Copies the first reading, so only the tooltip can differ between first and second.
    Seen later = seen;
    later.tooltip = ReadTooltip();
    Publish(later, second_);
    // No reply message is kept; menuCalled_ only records whether the call came back without an
    // error.
    menuCalled_ = sd_bus_call_method(bus_.get(), registered_.c_str(), "/StatusNotifierItem",
                                     "org.kde.StatusNotifierItem", "ContextMenu", nullptr, nullptr, "ii", 400,
                                     300) >= 0;
  });
}

// Runs inside sd_bus_process, and Serve is only called on the watcher thread, so registered_ is
// written and later read on that one thread.
int TestWatcher::OnRegister(sd_bus_message* message, void* self, sd_bus_error*) {
  const char* service = nullptr;
  sd_bus_message_read(message, "s", &service);
  static_cast<TestWatcher*>(self)->registered_ = service;
  return sd_bus_reply_method_return(message, "");
}

// Each turn handles every queued message (sd_bus_process stays above zero while it did work)
// before checking `done`. It then waits at most 10'000 microseconds, which is 10 ms.
bool TestWatcher::Serve(const std::function<bool()>& done) {
  // Bounded in time, not in turns: the bus may wake the wait often.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!stop_ && std::chrono::steady_clock::now() < deadline) {
    while (sd_bus_process(bus_.get(), nullptr) > 0) {
    }
    if (done()) {
      return true;
    }
    sd_bus_wait(bus_.get(), 10'000);
  }
  return false;
}

// sd-bus allocates the string, which is released with free. A failed read leaves value null and
// gives "".
std::string TestWatcher::ReadString(const char* property) {
  char* value = nullptr;
  sd_bus_get_property_string(bus_.get(), registered_.c_str(), "/StatusNotifierItem",
                             "org.kde.StatusNotifierItem", property, nullptr, &value);
  std::string text = value != nullptr ? value : "";
  free(value);
  return text;
}

std::string TestWatcher::ReadTooltip() {
  return ReadItemTooltip(bus_.get(), registered_).value_or("");
}

// Only the first (width, height, bytes) entry of the array is read. When the property cannot be
// read or the array is empty, `seen` keeps its empty pixmap and zero size.
void TestWatcher::ReadPixmap(Seen& seen) {
  sd_bus_message* reply = nullptr;
  const int result =
      sd_bus_get_property(bus_.get(), registered_.c_str(), "/StatusNotifierItem",
                          "org.kde.StatusNotifierItem", "IconPixmap", nullptr, &reply, "a(iiay)");
  const dbus::MessagePtr owner(reply);
  if (result >= 0 && sd_bus_message_enter_container(reply, 'a', "(iiay)") > 0 &&
      sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
    const void* bytes = nullptr;
    std::size_t size = 0;
    sd_bus_message_read(reply, "ii", &seen.pixmapWidth, &seen.pixmapHeight);
    sd_bus_message_read_array(reply, 'y', &bytes, &size);
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    seen.pixmap.assign(begin, begin + size);
  }
}

void TestWatcher::Publish(const Seen& seen, std::optional<Seen>& slot) {
  // mutex_ guards the slots between the watcher thread, which writes them, and the test thread,
  // which reads them.
  const std::lock_guard lock(mutex_);
  slot = seen;
}

std::optional<TestWatcher::Seen> TestWatcher::Read(const std::optional<Seen>& slot) const {
  const std::lock_guard lock(mutex_);
  return slot;
}

// ToolTip is (icon name, icon pixmaps, title, description). The icon name and pixmaps are passed
// over and only the title is returned. The result is empty only when the property get fails; a
// null title becomes "".
std::optional<std::string> ReadItemTooltip(sd_bus* bus, const std::string& service) {
  sd_bus_message* reply = nullptr;
  std::optional<std::string> title;
  const int result =
      sd_bus_get_property(bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                          "ToolTip", nullptr, &reply, "(sa(iiay)ss)");
  const dbus::MessagePtr owner(reply);
  if (result >= 0) {
    const char* icon = nullptr;
    const char* text = nullptr;
    const char* description = nullptr;
    sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss");
    sd_bus_message_read(reply, "s", &icon);
    sd_bus_message_skip(reply, "a(iiay)");
    sd_bus_message_read(reply, "ss", &text, &description);
    title = text != nullptr ? text : "";
  }
  return title;
}

// Opens a connection of its own on each call, separate from any watcher. Returns nothing when the
// bus does not open, the call fails or the reply cannot be read.
std::optional<bool> BusNameHasOwner(const std::string& name) {
  sd_bus* opened = nullptr;
  const int result = sd_bus_open_user(&opened);
  const dbus::FlushingBusConnection bus(opened);
  if (result < 0) {
    return std::nullopt;
  }
  int owned = 0;
  sd_bus_message* reply = nullptr;
  const int called =
      sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", nullptr, &reply, "s", name.c_str());
  const dbus::MessagePtr owner(reply);
  std::optional<bool> answer;
  if (called >= 0 && sd_bus_message_read(reply, "b", &owned) >= 0) {
    answer = owned != 0;
  }
  return answer;
}

// GetNameOwner answers with an error when no connection owns the name, and that case also returns
// nothing.
std::optional<std::string> BusNameOwner(const std::string& name) {
  sd_bus* opened = nullptr;
  const int result = sd_bus_open_user(&opened);
  const dbus::FlushingBusConnection bus(opened);
  if (result < 0) {
    return std::nullopt;
  }
  sd_bus_message* reply = nullptr;
  const int called =
      sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetNameOwner", nullptr, &reply, "s", name.c_str());
  const dbus::MessagePtr owner(reply);
  const char* unique = nullptr;
  if (called < 0 || sd_bus_message_read(reply, "s", &unique) < 0 || unique == nullptr) {
    return std::nullopt;
  }
  return std::string(unique);
}

}  // namespace moxvale::platform::testing
