#pragma once

// The notification-area icon of the message window: its tooltip, which
// names the current track, its presses and its "Close" / "About" menu; also
// the first-run test.

#include <cstddef>
#include <string>

#include "platform/tray.h"
#include "playback/playlist.h"
#include "shell/shell.h"

namespace moxvale::shell {

// The tooltip's longest text, in characters; a longer one is cut to its
// first kTooltipCutLength characters and "...".
inline constexpr std::size_t kTooltipMaxLength = 63;
inline constexpr std::size_t kTooltipCutLength = 60;

// The tooltip for an entry of this kind: the stream or module form with
// the entry's texts (a missing entry or text counts as empty), or the plain
// caption for any other kind. Not yet cut.
std::string TooltipText(playback::TrackKind kind, const playback::PlaylistEntry* entry);

// Applies the length rule; `text` is valid UTF-8, and is never cut inside a
// character.
std::string CutTooltip(std::string tooltip);

// The tray icon of `window`, with the product caption as its title.
void AddTrayIcon(Shell& shell, platform::WindowHandle window);

// Whether a tooltip update for a stream or module entry shows the player
// window.
enum class ShowPlayer { Yes, No };

// Shows the current entry in the tooltip and records the remake mode for
// `kind` in the playback model; for a stream or module entry, with ShowPlayer::Yes, also shows
// the player window (after the mode is set: the player window's show
// handler picks its images by it).
void UpdateTrayTooltip(Shell& shell, playback::TrackKind kind, ShowPlayer show);

// The tray icon's message; 1 when handled, 0 otherwise.
platform::MessageResult OnTrayNotify(Shell& shell, platform::TrayEvent event, platform::WindowHandle window);

// Opens the tray menu above and left of the pointer, unless there is no
// player window or the splash still runs.
void ShowTrayMenu(Shell& shell, platform::WindowHandle window);

// True when this call created the settings marker: the first run.
bool IsFirstRun(Shell& shell);

}  // namespace moxvale::shell
