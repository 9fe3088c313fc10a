/*
 * Serves the desktop's media controls from the shell. Queries read shell_.engine and give neutral
 * answers (stopped, no track, zero) when there is no engine or no current entry. Actions go to
 * shell_.playback, except Raise, which reuses the tray's left-press handling, and Quit, which
 * posts Close to the message window. Each track's id is its 1-based place in the playlist ring.
 * SeekBy and SetPosition both check against the current track before seeking. PublishMediaControl
 * creates the control and offers it, with a square logo cover, when the desktop has media
 * controls.
 */
#include "app/player_media_control.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gfx/draw.h"
#include "shell/tray.h"
#include "text/display_text.h"

namespace moxvale::app {

using namespace shell;

using platform::Microseconds;
using platform::PlaybackState;

namespace {

constexpr const char* kLogoImage = "M_MOXVALE.BMP";

Microseconds FromMs(double ms) {
  // Milliseconds become whole microseconds, rounded: 1.5 ms gives 1500.
  return Microseconds(std::llround(ms * 1000.0));
}

// The entry's place in the ring, counted from 1 at the first entry: stable
// for as long as the playlist lives, and distinct for every entry.
std::uint32_t RingIndex(const playback::PlaylistEntry* first, const playback::PlaylistEntry* entry) {
  std::uint32_t index = 1;
  // In the ring A→B→C→A with first A, C gives 3; an entry not met before the walk comes back to
  // first gives 0.
  for (const playback::PlaylistEntry* e = first; e != entry; e = e->next, ++index) {
    if (e->next == first) {
      return 0;
    }
  }
  return index;
}

void AddText(std::vector<std::string>& texts, std::optional<std::string_view> bytes) {
  // Absent or empty names are skipped, so the artist list never holds an empty string.
  if (bytes && !bytes->empty()) {
    texts.push_back(text::OutgoingText(*bytes));
  }
}

}  // namespace

PlaybackState PlayerMediaControl::State() {
  if (!shell_.engine || shell_.engine->Current() == nullptr) {
    return PlaybackState::Stopped;
  }
  return shell_.engine->IsPlaying() ? PlaybackState::Playing : PlaybackState::Paused;
}

std::optional<platform::MediaTrack> PlayerMediaControl::Track() {
  const playback::PlaylistEntry* entry = shell_.engine ? shell_.engine->Current() : nullptr;
  if (entry == nullptr) {
    return std::nullopt;
  }
  platform::MediaTrack track;
  track.id = RingIndex(shell_.engine->First(), entry);
  track.title = entry->title() ? text::OutgoingText(*entry->title()) : std::string();
  // A remake names its remake author first, as the tooltip does.
  if (entry->kind == playback::TrackKind::Stream) {
    AddText(track.artists, entry->remakeAuthor());
  }
  AddText(track.artists, entry->author());
  track.number = entry->number;
  // A negative length from the engine is reported as 0.
  track.length = FromMs(std::max(0.0, shell_.engine->GetLengthMs()));
  return track;
}

Microseconds PlayerMediaControl::Position() {
  return shell_.engine ? FromMs(std::max(0.0, shell_.engine->GetPositionMs())) : Microseconds(0);
}

double PlayerMediaControl::Volume() {
  return shell_.engine ? shell_.engine->Volume() : 0.0;
}

bool PlayerMediaControl::CanRaise() {
  return shell_.windowSystem().Exists(shell_.playerWindow);
}

void PlayerMediaControl::Raise() {
  OnTrayNotify(shell_, platform::TrayEvent::LeftPress, shell_.messageWindow);
}

void PlayerMediaControl::Quit() {
  // Posted: the client's call is answered before the shutdown blocks for
  // the fade.
  shell_.loop().Post(shell_.messageWindow, platform::Message(platform::MessageId::Close));
}

void PlayerMediaControl::PlayPause() {
  // Paused and Stopped both lead to Play.
  if (State() == PlaybackState::Playing) {
    Pause();
  } else {
    Play();
  }
}

void PlayerMediaControl::Play() {
  shell_.playback.Play();
}

void PlayerMediaControl::Pause() {
  shell_.playback.Pause();
}

void PlayerMediaControl::Next() {
  shell_.playback.Next();
}

void PlayerMediaControl::Previous() {
  shell_.playback.Previous();
}

void PlayerMediaControl::SeekBy(Microseconds offset) {
  const std::optional<platform::MediaTrack> track = Track();
  if (!track) {
    return;
  }
  // The offset is any 64-bit value a client sends: the sum saturates
  // instead of overflowing, so the largest offset is past every end.
  Microseconds::rep sum = 0;
  if (__builtin_add_overflow(Position().count(), offset.count(), &sum)) {
    // An overflow upward saturates to the largest value, which counts as past the end; an overflow
    // downward becomes 0.
    sum = offset.count() > 0 ? std::numeric_limits<Microseconds::rep>::max() : 0;
  }
  const Microseconds target = std::max(Microseconds(0), Microseconds(sum));
  // Past the end is the next track, as media controls expect.
  if (track->length > Microseconds(0) && target >= track->length) {
    Next();
    return;
  }
  SeekTo(target);
}

void PlayerMediaControl::SetPosition(std::uint32_t trackId, Microseconds position) {
  const std::optional<platform::MediaTrack> track = Track();
  // An id from before a track change does not match and is ignored. Unlike SeekBy, a position past
  // the end is refused; with length 0, only position 0 gets through.
  if (!track || track->id != trackId || position < Microseconds(0) || position > track->length) {
    return;
  }
  SeekTo(position);
}

void PlayerMediaControl::SeekTo(Microseconds position) {
  shell_.playback.SeekToMs(static_cast<double>(position.count()) / 1000.0);
}

void PlayerMediaControl::SetVolume(double volume) {
  // std::clamp on NaN would pass NaN straight through, so NaN is dropped before clamping.
  if (!std::isnan(volume)) {
    shell_.playback.SetVolume(static_cast<float>(std::clamp(volume, 0.0, 1.0)));
  }
}

gfx::Bitmap MediaCover(gfx::BitmapStore& bitmaps) {
  const gfx::BitmapInfo& logo = bitmaps.Lookup(kLogoImage);
  if (!logo.bitmap || logo.bitmap->empty()) {
    return {};
  }
  // A 200×120 logo gives a 200-pixel square with the logo 40 rows down, at the logo bitmap's own
  // scale.
  const int side = std::max(logo.width, logo.height);
  gfx::Bitmap cover = gfx::Bitmap::Logical(side, side, logo.bitmap->scale());
  gfx::CopyImage(cover, {(side - logo.width) / 2, (side - logo.height) / 2}, *logo.bitmap);
  return cover;
}

void PublishMediaControl(Shell& shell) {
  // The control is created even when the desktop has no media controls to publish it to.
  shell.mediaControl = std::make_unique<PlayerMediaControl>(shell);
  if (platform::MediaControls* media = shell.desktop.mediaControls()) {
    media->PublishMediaControl(*shell.mediaControl, MediaCover(shell.bitmaps));
  }
}

}  // namespace moxvale::app
