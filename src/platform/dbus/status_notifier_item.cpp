/*
 * Publishes the program's tray icon on the session bus as a StatusNotifierItem and reports whether
 * a StatusNotifierWatcher is there to show it. The constructor subscribes to NameOwnerChanged and
 * sends an asynchronous NameHasOwner question, with a loop timer that gives up on it; the reply or
 * the timer, whichever comes first, goes through Answer to the watcherChanged callback. Register
 * adds the object at /StatusNotifierItem, claims the per-process service name and sends
 * RegisterStatusNotifierItem to the watcher. Property reads and method calls from the host arrive
 * in OnProperty and OnMethod. Unregister and the destructor take the object and the name off the
 * bus again.
 */
#include "platform/dbus/status_notifier_item.h"

#include "platform/dbus/bus_flush.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace moxvale::platform::dbus {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// Writes four bytes per pixel in the order A, R, G, B, which is ARGB32 in big-endian order. For
// example, a pixel with alpha 128 and premultiplied red 64 gives red (64*255 + 64) / 128 = 128.
std::vector<std::uint8_t> NetworkOrderPixmap(const gfx::Bitmap& icon) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(icon.pixels().size() * 4);
  for (const std::uint32_t p : icon.pixels()) {
    const std::uint32_t a = gfx::AlphaOf(p);
    // Undo the premultiplication, rounding to nearest.
    const auto straight = [a](std::uint32_t c) {
      // A fully transparent pixel gives 0 in every channel. The min keeps a channel larger than
      // its alpha from wrapping past 255.
      return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
    };
    bytes.push_back(static_cast<std::uint8_t>(a));
    bytes.push_back(straight(gfx::RedOf(p)));
    bytes.push_back(straight(gfx::GreenOf(p)));
    bytes.push_back(straight(gfx::BlueOf(p)));
  }
  return bytes;
}

// Every handler here is null; ItemVtable fills them in. All properties are read-only, and only
// ToolTip is announced as invalidated when it changes.
const sd_bus_vtable kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", nullptr, 0, 0),
    SD_BUS_PROPERTY("Id", "s", nullptr, 0, 0),
    SD_BUS_PROPERTY("Title", "s", nullptr, 0, 0),
    SD_BUS_PROPERTY("Status", "s", nullptr, 0, 0),
    SD_BUS_PROPERTY("WindowId", "i", nullptr, 0, 0),
    SD_BUS_PROPERTY("IconName", "s", nullptr, 0, 0),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", nullptr, 0, 0),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", nullptr, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("ItemIsMenu", "b", nullptr, 0, 0),
    SD_BUS_METHOD("Activate", "ii", "", nullptr, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", nullptr, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", nullptr, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", nullptr, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

// The vtable above with our handlers filled in: the sd-bus macros take
// plain function pointers, which member functions are not.
std::vector<sd_bus_vtable> ItemVtable(sd_bus_message_handler_t method, sd_bus_property_get_t property) {
  // Every method gets the same handler and every property the same getter, so OnMethod and
  // OnProperty tell the entries apart by member or property name.
  std::vector<sd_bus_vtable> table(std::begin(kItemVtable), std::end(kItemVtable));
  for (sd_bus_vtable& entry : table) {
    if (entry.type == _SD_BUS_VTABLE_METHOD) {
      entry.x.method.handler = method;
    } else if (entry.type == _SD_BUS_VTABLE_PROPERTY) {
      entry.x.property.get = property;
    }
  }
  return table;
}

}  // namespace

// sd_bus_ref takes a reference of its own on the connection, and the service name carries this
// process's id.
StatusNotifierItem::StatusNotifierItem(sd_bus* bus, EventLoop& loop, Identity identity, Callbacks callbacks)
    : bus_(sd_bus_ref(bus)),
      loop_(loop),
      identity_(std::move(identity)),
      callbacks_(std::move(callbacks)),
      serviceName_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1"),
      pixmap_(NetworkOrderPixmap(identity_.icon)) {
  sd_bus_slot* match = nullptr;
  // The watch on owner changes is set up before the question is sent, so a watcher that starts
  // after the question is still reported.
  sd_bus_match_signal_async(bus_.get(), &match, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameOwnerChanged",
                            &StatusNotifierItem::OnNameOwnerChanged, nullptr, this);
  watcherMatch_.reset(match);
  sd_bus_message* made = nullptr;
  // The question counts as written only when both its creation and its argument succeed.
  const bool written =
      sd_bus_message_new_method_call(bus_.get(), &made, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "NameHasOwner") >= 0 &&
      sd_bus_message_append(made, "s", kWatcherName) >= 0;
  const MessagePtr question(made);
  sd_bus_slot* pending = nullptr;
  // The timer starts only when the call was queued. When writing or queuing fails, neither an
  // answer nor a timer comes, and watcherChanged first runs on an owner change.
  if (written && sd_bus_call_async(bus_.get(), &pending, question.get(), &StatusNotifierItem::OnWatcherAnswer,
                                   this, std::chrono::microseconds(kAnswerTime).count()) >= 0) {
    // No answer in time: as if no watcher ran.
    answerTimer_ = loop_.StartThreadTimer(kAnswerTime, [this](ThreadTimerId) { Answer(false); });
  }
  // This slot stays null when the call was not queued.
  watcherQuestion_.reset(pending);
}

// The timer stops first, so Answer cannot run while the object is being torn down. The name
// release is queued before the slots go.
StatusNotifierItem::~StatusNotifierItem() {
  if (answerTimer_ != 0) {
    loop_.StopThreadTimer(answerTimer_);
  }
  Unregister();
  watcherQuestion_.reset();
  watcherMatch_.reset();
  // What is queued (the name's release) goes out if the bus takes it soon;
  // a bus that hangs does not hold up the exit. The connection closes last.
  FlushWithin(bus_.get(), kShutdownFlushBound);
}

// Dropping the question's slot gives up the call if it is still pending. Exchanging the timer id
// for 0 makes sure the timer is stopped only once, so whichever of the reply or the timer comes
// first wins, and the other never reaches the callback.
void StatusNotifierItem::Answer(bool present) {
  watcherQuestion_.reset();
  if (answerTimer_ != 0) {
    loop_.StopThreadTimer(std::exchange(answerTimer_, 0));
  }
  if (callbacks_.watcherChanged) {
    callbacks_.watcherChanged(present);
  }
}

// sd-bus reads a "b" value into an int.
int StatusNotifierItem::OnWatcherAnswer(sd_bus_message* reply, void* self, sd_bus_error*) {
  int present = 0;
  // An error (the time limit included) counts as no watcher.
  if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "b", &present) < 0) {
    present = 0;
  }
  static_cast<StatusNotifierItem*>(self)->Answer(present != 0);
  return 0;
}

// The vtable is built once for all items and outlives every slot that points to it. The object and
// the name are requested only on the first successful call. The watcher registration is sent on
// every call, so calling again re-registers with a watcher that has just appeared.
void StatusNotifierItem::Register(const std::string& tooltip) {
  tooltip_ = tooltip;
  if (objectSlot_ == nullptr) {
    static const std::vector<sd_bus_vtable> table =
        ItemVtable(&StatusNotifierItem::OnMethod, &StatusNotifierItem::OnProperty);
    sd_bus_slot* object = nullptr;
    const int added =
        sd_bus_add_object_vtable(bus_.get(), &object, kItemPath, kItemInterface, table.data(), this);
    // When the object cannot be added, the tooltip is kept but nothing is sent to the watcher.
    if (added < 0) {
      return;
    }
    objectSlot_.reset(object);
    sd_bus_request_name_async(bus_.get(), nullptr, serviceName_.c_str(), 0, nullptr, nullptr);
  }
  // The answer is not needed, and a hung watcher must not stall the loop.
  sd_bus_call_method_async(bus_.get(), nullptr, kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem", nullptr, nullptr, "s", serviceName_.c_str());
}

// The signal makes hosts read the ToolTip property again, which now holds the new text.
void StatusNotifierItem::SetTooltip(const std::string& tooltip) {
  tooltip_ = tooltip;
  if (objectSlot_ != nullptr) {
    sd_bus_emit_signal(bus_.get(), kItemPath, kItemInterface, "NewToolTip", "");
  }
}

void StatusNotifierItem::Unregister() {
  if (objectSlot_ == nullptr) {
    return;
  }
  // The release is queued without waiting for its reply, before the object slot is dropped.
  sd_bus_release_name_async(bus_.get(), nullptr, serviceName_.c_str(), nullptr, nullptr);
  objectSlot_.reset();
}

// Only Activate and ContextMenu reach the callback. SecondaryActivate and Scroll are answered but
// not reported.
int StatusNotifierItem::OnMethod(sd_bus_message* message, void* self, sd_bus_error*) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  const char* member = sd_bus_message_get_member(message);
  TrayEvent event = TrayEvent::Other;
  if (std::strcmp(member, "Activate") == 0) {
    event = TrayEvent::LeftPress;
  } else if (std::strcmp(member, "ContextMenu") == 0) {
    event = TrayEvent::RightPress;
  }
  // Answer first: the host may wait for the reply before it lets go of the
  // pointer the menu is about to grab.
  const int result = sd_bus_reply_method_return(message, "");
  if (event != TrayEvent::Other && item->callbacks_.event) {
    item->callbacks_.event(event);
  }
  return result;
}

// An empty icon gives an empty array; otherwise the array holds one entry of width, height and the
// bytes made by NetworkOrderPixmap.
int StatusNotifierItem::AppendPixmaps(sd_bus_message* reply) const {
  int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
  if (r < 0 || identity_.icon.empty()) {
    return r < 0 ? r : sd_bus_message_close_container(reply);
  }
  if ((r = sd_bus_message_open_container(reply, 'r', "iiay")) < 0 ||
      (r = sd_bus_message_append(reply, "ii", identity_.icon.width(), identity_.icon.height())) < 0 ||
      (r = sd_bus_message_append_array(reply, 'y', pixmap_.data(), pixmap_.size())) < 0 ||
      (r = sd_bus_message_close_container(reply)) < 0) {
    return r;
  }
  return sd_bus_message_close_container(reply);
}

// Category, Status, WindowId, IconName and ItemIsMenu are fixed values. IconName is empty, which
// leaves IconPixmap as the only icon. Asking for a property not listed here fails with -EINVAL.
int StatusNotifierItem::AppendProperty(const std::string& property, sd_bus_message* reply) const {
  if (property == "Category") {
    return sd_bus_message_append(reply, "s", "ApplicationStatus");
  }
  if (property == "Id") {
    return sd_bus_message_append(reply, "s", identity_.id.c_str());
  }
  if (property == "Title") {
    return sd_bus_message_append(reply, "s", identity_.title.c_str());
  }
  if (property == "Status") {
    return sd_bus_message_append(reply, "s", "Active");
  }
  if (property == "WindowId") {
    return sd_bus_message_append(reply, "i", 0);
  }
  if (property == "IconName") {
    return sd_bus_message_append(reply, "s", "");
  }
  if (property == "ItemIsMenu") {
    return sd_bus_message_append(reply, "b", 0);
  }
  if (property == "IconPixmap") {
    return AppendPixmaps(reply);
  }
  if (property == "ToolTip") {
    // (icon name, icon pixmaps, title, description): the text is the title.
    int r = 0;
    if ((r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss")) < 0 ||
        (r = sd_bus_message_append(reply, "s", "")) < 0 || (r = AppendPixmaps(reply)) < 0 ||
        (r = sd_bus_message_append(reply, "ss", tooltip_.c_str(), "")) < 0) {
      return r;
    }
    return sd_bus_message_close_container(reply);
  }
  return -EINVAL;
}

int StatusNotifierItem::OnProperty(sd_bus*, const char*, const char*, const char* property,
                                   sd_bus_message* reply, void* self, sd_bus_error*) {
  return static_cast<const StatusNotifierItem*>(self)->AppendProperty(property, reply);
}

// An empty new owner means the watcher went away. This does not end a pending question, so
// watcherChanged may also still run once more with that answer.
int StatusNotifierItem::OnNameOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0 ||
      std::strcmp(name, kWatcherName) != 0) {
    return 0;
  }
  if (item->callbacks_.watcherChanged) {
    item->callbacks_.watcherChanged(newOwner[0] != '\0');
  }
  return 0;
}

}  // namespace moxvale::platform::dbus
