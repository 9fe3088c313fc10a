#pragma once

// The player on the session bus for media keys, sound menus and lock
// screens: the MPRIS 2 objects org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player at /org/mpris/MediaPlayer2 under the name
// org.mpris.MediaPlayer2.moxvale2, served with sd-bus vtables on the
// connection the tray item already runs on, so the one loop serves both.

#include <systemd/sd-bus.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "gfx/bitmap.h"
#include "platform/dbus/bus_handles.h"
#include "platform/media_control.h"

namespace moxvale::platform::dbus {

// Writes the cover as a PNG at `path` (its directory made if need be);
// answers its file:// address, or nothing when it could not be written.
std::optional<std::string> WriteCover(const gfx::Bitmap& cover, const std::filesystem::path& path);

class MprisPlayer {
 public:
  // Null when the bus refuses the objects. `artUrl` may be empty.
  static std::unique_ptr<MprisPlayer> Publish(sd_bus* bus, MediaControl& control, std::string artUrl);
  // Takes the objects and the name off the bus.
  ~MprisPlayer();
  MprisPlayer(const MprisPlayer&) = delete;
  MprisPlayer& operator=(const MprisPlayer&) = delete;

  // Reads the player again and announces what changed with
  // PropertiesChanged.
  void Changed();
  // Announces a jump of the position.
  void Seeked(Microseconds position);
  sd_bus* bus() const { return bus_.get(); }

 private:
  // What was last announced.
  struct Snapshot {
    PlaybackState state = PlaybackState::Stopped;
    std::optional<MediaTrack> track;
    double volume = 0.0;
    bool canRaise = false;
  };

  MprisPlayer(sd_bus* bus, MediaControl& control, std::string artUrl);
  Snapshot Read() const;
  int AppendMetadata(sd_bus_message* reply) const;

  static int OnRootMethod(sd_bus_message* message, void* self, sd_bus_error* error);
  static int OnPlayerMethod(sd_bus_message* message, void* self, sd_bus_error* error);
  static int OnGet(sd_bus* bus, const char* path, const char* interface, const char* property,
                   sd_bus_message* reply, void* self, sd_bus_error* error);
  static int OnSetVolume(sd_bus* bus, const char* path, const char* interface, const char* property,
                         sd_bus_message* value, void* self, sd_bus_error* error);

  BusRef bus_;
  MediaControl& control_;
  const std::string artUrl_;
  Snapshot announced_;
  SlotPtr rootSlot_;
  SlotPtr playerSlot_;
};

}  // namespace moxvale::platform::dbus
