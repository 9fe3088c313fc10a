#pragma once

// Start-up, in its fixed order, and the loop that runs the rest of the
// process's life.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/termination_signals.h"
#include "platform/desktop.h"
#include "playback/audio_library.h"
#include "shell/shell.h"

namespace moxvale::app {

inline constexpr const char* kSingleInstanceName = "Moxvale#2";
inline constexpr const char* kNoBlinkSwitch = "/noblink";
inline constexpr const char* kNoDisplayText =
    "You have to run an X11 or XWayland desktop at least. Sorry, people.";
inline constexpr int kFatalExitCode = 1;

// The playlist built into the executable ("MOXVALE2.M3U"); empty if missing.
std::span<const std::byte> EmbeddedPlaylist();

struct StartupOptions {
  // The command line, the program's path included.
  std::vector<std::string> arguments;
  // Where a "*.m3u" playlist replaces the embedded one.
  std::filesystem::path playlistDirectory;
  std::span<const std::byte> embeddedPlaylist;
  // The display scale the windows are painted at: only the artwork set of
  // this scale is decoded.
  int scale = 1;
};

// False when any argument, the program's path included, is exactly
// "/noblink".
bool LightsEnabled(std::span<const std::string> arguments);

// Shows the error with the product's caption; answers the exit code the
// process ends with.
int ShowFatalError(platform::ProcessServices& process, std::string_view text);

// Starts opening the playlist's first entry on a thread of the audio
// library, so that it opens while the desktop does (a module's first open
// also builds its decoder's tables); start-up's first open then takes it.
// The playlist is read here and again by start-up: a small text.
void OpenFirstTrackAhead(playback::AudioLibrary& audio, const StartupOptions& options);

// Runs start-up up to the loop. Answers the exit code when the process
// ends before the loop (a second instance: 0; no display: 1), nothing
// when the loop is to run. `audio` must outlive the shell's engine.
std::optional<int> Startup(shell::Shell& shell, playback::AudioLibrary& audio, const StartupOptions& options);

// Start-up, then the loop until the shutdown; answers the exit code.
// SIGINT and SIGTERM, captured by `signals` (made first thing in main),
// shut down like the last window closing once the loop runs.
int RunApplication(shell::Shell& shell, playback::AudioLibrary& audio, const StartupOptions& options,
                   TerminationSignals& signals);

}  // namespace moxvale::app
