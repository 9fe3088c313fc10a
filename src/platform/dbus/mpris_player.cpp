/*
 * Puts the player on the session bus as one object with MPRIS's root and Player interfaces,
 * answering method calls and property reads by calling into the MediaControl it was given. Publish
 * registers both vtables with the MprisPlayer as userdata, keeps their slots and asks for the bus
 * name without waiting. Changed compares a fresh Snapshot of the control with the last one it
 * announced and signals only what differs. Seeked sends its signal as is. The destructor gives up
 * the name, removes the objects and then flushes within a bound.
 */
#include "platform/dbus/mpris_player.h"

#include <cairo.h>

#include <cstring>
#include <vector>

#include "gfx/cairo_handles.h"
#include "platform/dbus/bus_flush.h"

namespace moxvale::platform::dbus {

namespace {

constexpr const char* kBusName = "org.mpris.MediaPlayer2.moxvale2";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kIdentity = "Moxvale #2";
constexpr const char* kDesktopEntry = "moxvale2";
constexpr const char* kTrackPathPrefix = "/org/mpris/MediaPlayer2/moxvale2/track/";

// Any state other than Playing or Paused is reported as "Stopped".
const char* StatusName(PlaybackState state) {
  switch (state) {
    case PlaybackState::Playing:
      return "Playing";
    case PlaybackState::Paused:
      return "Paused";
    default:
      return "Stopped";
  }
}

// One object path per track id; for example, id 7 gives the prefix followed by "7". SetPosition
// uses this path to check that a client means the current track.
std::string TrackPath(const MediaTrack& track) {
  return kTrackPathPrefix + std::to_string(track.id);
}

bool Is(const char* a, const char* b) {
  return std::strcmp(a, b) == 0;
}

}  // namespace

// Returns nothing for an empty bitmap or a failed write; a failed directory creation is not
// checked here and shows up as a failed write.
std::optional<std::string> WriteCover(const gfx::Bitmap& cover, const std::filesystem::path& path) {
  if (cover.empty()) {
    return std::nullopt;
  }
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  // The cairo view is made over a copy, so the caller's const bitmap is never drawn through.
  gfx::Bitmap copy = cover;
  const gfx::CairoSurface surface = gfx::CairoView(copy);
  // cairo writes the samples straight, as PNG readers expect them.
  if (cairo_surface_write_to_png(surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
    return std::nullopt;
  }
  return "file://" + path.string();
}

std::unique_ptr<MprisPlayer> MprisPlayer::Publish(sd_bus* bus, MediaControl& control, std::string artUrl) {
  // Static because sd-bus keeps pointing at a vtable for as long as its registration lives.
  static const sd_bus_vtable root[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Raise", "", "", &MprisPlayer::OnRootMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Quit", "", "", &MprisPlayer::OnRootMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_PROPERTY("CanQuit", "b", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("CanRaise", "b", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
      SD_BUS_PROPERTY("HasTrackList", "b", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Identity", "s", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("DesktopEntry", "s", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("SupportedUriSchemes", "as", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("SupportedMimeTypes", "as", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_VTABLE_END,
  };
  static const sd_bus_vtable player[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Next", "", "", &MprisPlayer::OnPlayerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Previous", "", "", &MprisPlayer::OnPlayerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Pause", "", "", &MprisPlayer::OnPlayerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("PlayPause", "", "", &MprisPlayer::OnPlayerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Stop", "", "", &MprisPlayer::OnPlayerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Play", "", "", &MprisPlayer::OnPlayerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Seek", "x", "", &MprisPlayer::OnPlayerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("SetPosition", "ox", "", &MprisPlayer::OnPlayerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("OpenUri", "s", "", &MprisPlayer::OnPlayerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("Seeked", "x", 0),
      SD_BUS_PROPERTY("PlaybackStatus", "s", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
      // The ring always loops, in order, at its own pace: these three are
      // read-only, so setting them is refused.
      SD_BUS_PROPERTY("LoopStatus", "s", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Shuffle", "b", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Rate", "d", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("MinimumRate", "d", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("MaximumRate", "d", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Metadata", "a{sv}", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
      SD_BUS_WRITABLE_PROPERTY("Volume", "d", &MprisPlayer::OnGet, &MprisPlayer::OnSetVolume, 0,
                               SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE | SD_BUS_VTABLE_UNPRIVILEGED),
      // Read when asked; clients learn of jumps from Seeked.
      SD_BUS_PROPERTY("Position", "x", &MprisPlayer::OnGet, 0, 0),
      SD_BUS_PROPERTY("CanGoNext", "b", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("CanGoPrevious", "b", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("CanPlay", "b", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("CanPause", "b", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("CanSeek", "b", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("CanControl", "b", &MprisPlayer::OnGet, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_VTABLE_END,
  };
  // The object is the userdata of every callback, so it must stay at this address until its slots
  // are dropped.
  std::unique_ptr<MprisPlayer> mpris(new MprisPlayer(bus, control, std::move(artUrl)));
  sd_bus_slot* rootSlot = nullptr;
  sd_bus_slot* playerSlot = nullptr;
  // The Player interface is not tried if the root one fails.
  const bool added =
      sd_bus_add_object_vtable(bus, &rootSlot, kPath, kRootInterface, root, mpris.get()) >= 0 &&
      sd_bus_add_object_vtable(bus, &playerSlot, kPath, kPlayerInterface, player, mpris.get()) >= 0;
  // Slots go to the object before the failure check, so returning null destroys the object and
  // unregisters whatever was added.
  mpris->rootSlot_.reset(rootSlot);
  mpris->playerSlot_.reset(playerSlot);
  if (!added) {
    return nullptr;
  }
  // Asynchronous, like everything the loop does on the bus: a busy bus
  // daemon must not stall the windows.
  if (sd_bus_request_name_async(bus, nullptr, kBusName, 0, nullptr, nullptr) < 0) {
    return nullptr;
  }
  return mpris;
}

MprisPlayer::MprisPlayer(sd_bus* bus, MediaControl& control, std::string artUrl)
    : bus_(sd_bus_ref(bus)), control_(control), artUrl_(std::move(artUrl)), announced_(Read()) {}

MprisPlayer::~MprisPlayer() {
  // The connection may have died and been closed by the tray already; it
  // stays allocated while this reference lives.
  if (sd_bus_is_open(bus_.get()) > 0) {
    sd_bus_release_name_async(bus_.get(), nullptr, kBusName, nullptr, nullptr);
  }
  // The objects leave before the flush; the reference goes last.
  playerSlot_.reset();
  rootSlot_.reset();
  // The name's release goes out if the bus takes it soon; a bus that
  // stopped answering does not hold up the exit.
  FlushWithin(bus_.get(), kShutdownFlushBound);
}

MprisPlayer::Snapshot MprisPlayer::Read() const {
  return {control_.State(), control_.Track(), control_.Volume(), control_.CanRaise()};
}

// If only the track and the volume moved, `changed` ends as Metadata, Volume and a null
// terminator, and one signal names both.
void MprisPlayer::Changed() {
  const Snapshot now = Read();
  std::vector<const char*> changed;
  if (now.state != announced_.state) {
    changed.push_back("PlaybackStatus");
  }
  if (now.track != announced_.track) {
    changed.push_back("Metadata");
  }
  if (now.volume != announced_.volume) {
    changed.push_back("Volume");
  }
  // CanRaise belongs to the root interface, so it needs its own signal on that interface.
  const bool raiseChanged = now.canRaise != announced_.canRaise;
  // Recorded before sending, so a failed emit is not retried by the next Changed.
  announced_ = now;
  if (!changed.empty()) {
    // sd-bus reads the list up to a null entry.
    changed.push_back(nullptr);
    sd_bus_emit_properties_changed_strv(bus_.get(), kPath, kPlayerInterface,
                                        const_cast<char**>(changed.data()));
  }
  if (raiseChanged) {
    sd_bus_emit_properties_changed(bus_.get(), kPath, kRootInterface, "CanRaise", nullptr);
  }
}

void MprisPlayer::Seeked(Microseconds position) {
  sd_bus_emit_signal(bus_.get(), kPath, kPlayerInterface, "Seeked", "x",
                     static_cast<std::int64_t>(position.count()));
}

// Builds the a{sv} dictionary. With no current track it closes the dictionary empty. The first
// failing append returns its negative code, which OnGet passes back to sd-bus.
int MprisPlayer::AppendMetadata(sd_bus_message* reply) const {
  int r = sd_bus_message_open_container(reply, 'a', "{sv}");
  const std::optional<MediaTrack> track = control_.Track();
  if (r < 0 || !track) {
    return r < 0 ? r : sd_bus_message_close_container(reply);
  }
  const std::string path = TrackPath(*track);
  if ((r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", path.c_str())) < 0 ||
      (r = sd_bus_message_append(reply, "{sv}", "xesam:title", "s", track->title.c_str())) < 0 ||
      (r = sd_bus_message_append(reply, "{sv}", "xesam:trackNumber", "i", track->number)) < 0) {
    return r;
  }
  // A length that is zero or negative is left out of the dictionary rather than sent.
  if (track->length > Microseconds(0) &&
      (r = sd_bus_message_append(reply, "{sv}", "mpris:length", "x",
                                 static_cast<std::int64_t>(track->length.count()))) < 0) {
    return r;
  }
  if (!artUrl_.empty() &&
      (r = sd_bus_message_append(reply, "{sv}", "mpris:artUrl", "s", artUrl_.c_str())) < 0) {
    return r;
  }
  // The pointers stay valid while `track` lives, and `track` outlives the append.
  std::vector<const char*> artists;
  for (const std::string& artist : track->artists) {
    artists.push_back(artist.c_str());
  }
  artists.push_back(nullptr);
  // An artist list needs a variant holding an array of strings, so the entry is built by hand:
  // open the entry, add the key, open the variant, add the strings, then close the variant and the
  // entry.
  if ((r = sd_bus_message_open_container(reply, 'e', "sv")) < 0 ||
      (r = sd_bus_message_append(reply, "s", "xesam:artist")) < 0 ||
      (r = sd_bus_message_open_container(reply, 'v', "as")) < 0 ||
      (r = sd_bus_message_append_strv(reply, const_cast<char**>(artists.data()))) < 0 ||
      (r = sd_bus_message_close_container(reply)) < 0 || (r = sd_bus_message_close_container(reply)) < 0) {
    return r;
  }
  // Closes the outer array opened at the start.
  return sd_bus_message_close_container(reply);
}

// The action runs even when the reply failed; the reply's result is what goes back to sd-bus.
int MprisPlayer::OnRootMethod(sd_bus_message* message, void* self, sd_bus_error*) {
  auto* mpris = static_cast<MprisPlayer*>(self);
  const char* member = sd_bus_message_get_member(message);
  // Answer first: the action may take a while (Quit fades the music out).
  const int result = sd_bus_reply_method_return(message, "");
  if (Is(member, "Raise")) {
    mpris->control_.Raise();
  } else if (Is(member, "Quit")) {
    mpris->control_.Quit();
  }
  return result;
}

int MprisPlayer::OnPlayerMethod(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto* mpris = static_cast<MprisPlayer*>(self);
  MediaControl& control = mpris->control_;
  const char* member = sd_bus_message_get_member(message);
  if (Is(member, "OpenUri")) {
    // sd_bus_error_set returns a negative code, so sd-bus answers the call with this error instead
    // of a reply.
    return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED, "Moxvale #2 plays its own collection only");
  }
  std::int64_t offset = 0;
  const char* trackPath = nullptr;
  int r = 0;
  // Only Seek and SetPosition carry arguments; for the other methods r stays 0 and `offset` stays
  // 0.
  if (Is(member, "Seek")) {
    r = sd_bus_message_read(message, "x", &offset);
  } else if (Is(member, "SetPosition")) {
    r = sd_bus_message_read(message, "ox", &trackPath, &offset);
  }
  if (r < 0) {
    return r;
  }
  // Copied: the message is answered, and may go, before the action.
  const std::string track = trackPath != nullptr ? trackPath : "";
  if ((r = sd_bus_reply_method_return(message, "")) < 0) {
    return r;
  }
  // Methods are matched by member name after a successful reply; a name that matches none of them
  // gets the reply and nothing else.
  if (Is(member, "Next")) {
    control.Next();
  } else if (Is(member, "Previous")) {
    control.Previous();
  } else if (Is(member, "Pause") || Is(member, "Stop")) {
    // The ring has no stopped state a listener could tell from a pause.
    control.Pause();
  } else if (Is(member, "Play")) {
    control.Play();
  } else if (Is(member, "PlayPause")) {
    control.PlayPause();
  } else if (Is(member, "Seek")) {
    // The offset is relative and in microseconds, as the Seek signature "x" carries it.
    control.SeekBy(Microseconds(offset));
  } else if (Is(member, "SetPosition")) {
    // SetPosition acts only when the path names the track playing now. A path for any other track
    // is answered but ignored.
    const std::optional<MediaTrack> current = control.Track();
    if (current && track == TrackPath(*current)) {
      control.SetPosition(current->id, Microseconds(offset));
    }
  }
  // Here r holds the reply's result, zero or more.
  return r;
}

// One getter serves every property, matched by name. The answers fixed in code are true for the
// Can* flags except CanRaise, false for HasTrackList and Shuffle, "Playlist" for the loop status
// and 1.0 for all three rates.
int MprisPlayer::OnGet(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                       void* self, sd_bus_error*) {
  auto* mpris = static_cast<MprisPlayer*>(self);
  MediaControl& control = mpris->control_;
  if (Is(property, "CanQuit") || Is(property, "CanGoNext") || Is(property, "CanGoPrevious") ||
      Is(property, "CanPlay") || Is(property, "CanPause") || Is(property, "CanSeek") ||
      Is(property, "CanControl")) {
    return sd_bus_message_append(reply, "b", 1);
  }
  if (Is(property, "HasTrackList") || Is(property, "Shuffle")) {
    return sd_bus_message_append(reply, "b", 0);
  }
  if (Is(property, "CanRaise")) {
    return sd_bus_message_append(reply, "b", control.CanRaise() ? 1 : 0);
  }
  if (Is(property, "Identity")) {
    return sd_bus_message_append(reply, "s", kIdentity);
  }
  if (Is(property, "DesktopEntry")) {
    return sd_bus_message_append(reply, "s", kDesktopEntry);
  }
  if (Is(property, "SupportedUriSchemes") || Is(property, "SupportedMimeTypes")) {
    return sd_bus_message_append_strv(reply, nullptr);
  }
  if (Is(property, "PlaybackStatus")) {
    return sd_bus_message_append(reply, "s", StatusName(control.State()));
  }
  if (Is(property, "LoopStatus")) {
    return sd_bus_message_append(reply, "s", "Playlist");
  }
  if (Is(property, "Rate") || Is(property, "MinimumRate") || Is(property, "MaximumRate")) {
    return sd_bus_message_append(reply, "d", 1.0);
  }
  if (Is(property, "Metadata")) {
    return mpris->AppendMetadata(reply);
  }
  if (Is(property, "Volume")) {
    return sd_bus_message_append(reply, "d", control.Volume());
  }
  if (Is(property, "Position")) {
    // Read from the control at each request, since the vtable does not announce Position changes.
    return sd_bus_message_append(reply, "x", static_cast<std::int64_t>(control.Position().count()));
  }
  // A property name matched by none of the branches is refused.
  return -EINVAL;
}

// The new volume goes to the control as read; any limit on its range is left to the control.
int MprisPlayer::OnSetVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* value,
                             void* self, sd_bus_error*) {
  double volume = 0.0;
  if (const int r = sd_bus_message_read(value, "d", &volume); r < 0) {
    return r;
  }
  static_cast<MprisPlayer*>(self)->control_.SetVolume(volume);
  // Zero tells sd-bus the set worked, so it sends an empty reply.
  return 0;
}

}  // namespace moxvale::platform::dbus
