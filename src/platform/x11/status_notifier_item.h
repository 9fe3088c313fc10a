#pragma once

// The tray icon as a StatusNotifierItem on the D-Bus session bus (sd-bus):
// the item object with its properties and methods, registered with the
// org.kde.StatusNotifierWatcher that tray hosts run. Nothing here waits for
// the bus: every call is asynchronous, and the loop delivers the answers,
// so a bus that hangs cannot stall start-up or the loop.

#include <poll.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "platform/tray.h"
#include "platform/x11/bus_handles.h"

namespace moxvale::platform::x11 {

class StatusNotifierItem {
 public:
  struct Identity {
    std::string id;     // the application's id ("moxvale2")
    std::string title;  // the application's title
    gfx::Bitmap icon;   // premultiplied, usually 16 x 16
  };
  // `event` gets the presses; `watcherChanged` runs with whether a watcher
  // is present: first with the answer to our question (absent when the bus
  // gives none within kAnswerTime), then whenever one appears or goes away.
  struct Callbacks {
    std::function<void(TrayEvent)> event;
    std::function<void(bool present)> watcherChanged;
  };

  static constexpr std::uint64_t kAnswerTimeUsec = 1'000'000;

  // Null without a session bus. Asks at once whether a watcher is present.
  static std::unique_ptr<StatusNotifierItem> Connect(Identity identity, Callbacks callbacks);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Publishes the item and registers it with the watcher.
  void Register(const std::string& tooltip);
  void SetTooltip(const std::string& tooltip);
  // Takes the item off the bus; the watcher sees its name go.
  void Unregister();
  bool registered() const { return objectSlot_ != nullptr; }
  // The session bus connection, for other objects of the program to share.
  sd_bus* connection() const { return bus_.get(); }

  // For the loop: the bus's file descriptor with the poll events it waits
  // for, and the time left until its next deadline, rounded up (nothing
  // when it has none); Process handles whatever is pending and answers
  // false once the connection is lost (the bus went away).
  pollfd PollEntry() const;
  std::optional<Milliseconds> TimeLeft() const;
  bool Process();

 private:
  StatusNotifierItem(BusConnection bus, Identity identity, Callbacks callbacks);
  static int OnMethod(sd_bus_message* message, void* self, sd_bus_error* error);
  static int OnProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                        sd_bus_message* reply, void* self, sd_bus_error* error);
  static int OnNameOwnerChanged(sd_bus_message* message, void* self, sd_bus_error* error);
  static int OnWatcherAnswer(sd_bus_message* reply, void* self, sd_bus_error* error);
  void Answer(bool present);
  int AppendPixmaps(sd_bus_message* reply) const;
  int AppendProperty(const std::string& property, sd_bus_message* reply) const;

  BusConnection bus_;
  Identity identity_;
  Callbacks callbacks_;
  std::string serviceName_;
  std::string tooltip_;
  // The icon as the protocol carries it: ARGB32, not premultiplied, in
  // network byte order.
  std::vector<std::uint8_t> pixmap_;
  SlotPtr objectSlot_;
  SlotPtr watcherMatch_;
  // The question whether a watcher runs, until it is answered, and when we
  // stop waiting for the answer (the monotonic clock, microseconds). sd-bus
  // times calls out only once the connection is up; a bus that never
  // completes its handshake is timed out here.
  SlotPtr watcherQuestion_;
  std::uint64_t answerDeadline_ = UINT64_MAX;
};

}  // namespace moxvale::platform::x11
