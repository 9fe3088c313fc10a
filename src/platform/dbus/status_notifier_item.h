#pragma once

// The tray icon as a StatusNotifierItem on the D-Bus session bus (sd-bus):
// the item object with its properties and methods, registered with the
// org.kde.StatusNotifierWatcher that tray hosts run, served on the loop's
// session-bus connection. Nothing here waits for the bus: every call is
// asynchronous, and the loop delivers the answers, so a bus that hangs
// cannot stall start-up or the loop.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "platform/dbus/bus_handles.h"
#include "platform/event_loop.h"
#include "platform/tray.h"

namespace moxvale::platform::dbus {

class StatusNotifierItem {
 public:
  struct Identity {
    std::string id;     // the application's id ("moxvale2")
    std::string title;  // the application's title
    gfx::Bitmap icon;   // premultiplied, usually 16 x 16
  };
  // `event` gets the presses; `watcherChanged` runs with whether a watcher
  // is present: first with the answer to our question (absent when the bus
  // gives none within kAnswerTime, which the loop's timer keeps even while
  // the connection's handshake never completes), then whenever one appears
  // or goes away.
  struct Callbacks {
    std::function<void(TrayEvent)> event;
    std::function<void(bool present)> watcherChanged;
  };

  static constexpr Milliseconds kAnswerTime{1000};

  // An item on `bus`, which must outlive it. Asks at once whether a
  // watcher is present.
  StatusNotifierItem(sd_bus* bus, EventLoop& loop, Identity identity, Callbacks callbacks);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Publishes the item and registers it with the watcher.
  void Register(const std::string& tooltip);
  void SetTooltip(const std::string& tooltip);
  // Takes the item off the bus; the watcher sees its name go.
  void Unregister();
  bool registered() const { return objectSlot_ != nullptr; }

 private:
  static int OnMethod(sd_bus_message* message, void* self, sd_bus_error* error);
  static int OnProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                        sd_bus_message* reply, void* self, sd_bus_error* error);
  static int OnNameOwnerChanged(sd_bus_message* message, void* self, sd_bus_error* error);
  static int OnWatcherAnswer(sd_bus_message* reply, void* self, sd_bus_error* error);
  void Answer(bool present);
  int AppendPixmaps(sd_bus_message* reply) const;
  int AppendProperty(const std::string& property, sd_bus_message* reply) const;

  BusRef bus_;
  EventLoop& loop_;
  Identity identity_;
  Callbacks callbacks_;
  std::string serviceName_;
  std::string tooltip_;
  // The icon as the protocol carries it: ARGB32, not premultiplied, in
  // network byte order.
  std::vector<std::uint8_t> pixmap_;
  SlotPtr objectSlot_;
  SlotPtr watcherMatch_;
  // The question whether a watcher runs, until it is answered, and the
  // loop's timer that stops waiting for the answer. sd-bus times calls out
  // only once the connection is up; a bus that never completes its
  // handshake is timed out by the timer.
  SlotPtr watcherQuestion_;
  ThreadTimerId answerTimer_ = 0;
};

}  // namespace moxvale::platform::dbus
