// moxvale2: the skinned player for one music collection. Start-up plays the
// playlist of the working directory (or the one built into the executable)
// in an endless loop and runs the desktop's loop until the last window
// closes or SIGINT or SIGTERM arrives; then the music fades out and the
// process exits 0.

#include <malloc.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <utility>

#include "app/command_line.h"
#include "app/display_scale.h"
#include "app/shutdown_deadline.h"
#include "app/startup.h"
#include "app/termination_signals.h"
#include "app/window_hooks.h"
#include "gfx/embedded_artwork.h"
#include "platform/desktop.h"
#include "platform/headless/headless_desktop.h"
#include "platform/x11/x11_desktop.h"
#include "playback/audio/device_audio_library.h"
#include "shell/shell.h"

namespace {

using namespace moxvale;

// The C library's own default threshold for a block of its own mapping.
constexpr int kLargeBlockBytes = 128 * 1024;

// The one place that picks the desktop the program runs on: the X11 display
// of $DISPLAY, or, when none can be opened, the headless desktop, on which
// start-up still takes the single-instance lock and then ends with the
// no-display error. The hand cursor and the tray icon are those of the
// display scale.
std::unique_ptr<platform::Desktop> CreateDesktop(int scale) {
  platform::X11DesktopOptions options;
  options.applicationTitle = shell::kProductCaption;
  if (auto hand = gfx::LoadHandCursor(scale)) {
    options.handCursor = std::move(hand->image);
    options.handHotSpot = {hand->hotX, hand->hotY};
  }
  if (auto icon = gfx::LoadTrayIcon(scale)) {
    options.trayIcon = std::move(*icon);
  }
  if (auto desktop = platform::OpenX11Desktop(std::move(options))) {
    return desktop;
  }
  return platform::CreateHeadlessDesktop();
}

// The scale from the option, else GDK_SCALE, else the display's Xft.dpi.
int DisplayScale(const app::ScaleOption& option) {
  const char* gdkScale = std::getenv("GDK_SCALE");
  return app::ChooseScale(
      std::holds_alternative<int>(option) ? std::optional(std::get<int>(option)) : std::nullopt,
      gdkScale != nullptr ? std::optional<std::string_view>(gdkScale) : std::nullopt,
      [] { return platform::ReadXResource({}, "Xft.dpi"); });
}

app::StartupOptions Options(int argc, char** argv) {
  app::StartupOptions options;
  options.arguments.assign(argv, argv + argc);
  options.playlistDirectory = ".";
  options.embeddedPlaylist = app::EmbeddedPlaylist();
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // Large blocks (decoded pictures, a module's file) always get mappings of
  // their own, which go back to the system when freed. By default the C
  // library raises that threshold to the largest block freed so far, after
  // which the intro's pictures would land in the heaps and leave about
  // 0.5 MB there, resident, once the intro lets them go.
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
  // One heap for every thread. The threads allocate little once playing
  // (the mixer and the decoder work in buffers made in advance), so they
  // hardly ever wait for each other there, while a heap of its own for each
  // of the half-dozen threads (the start-up decoders among them) keeps
  // about 0.2 MB more resident in partly used pages.
  mallopt(M_ARENA_MAX, 1);
  // First of all, before anything can take long: the bound on the shutdown
  // (destroyed last, when everything else ended in time), armed by a
  // termination signal as soon as one arrives, which the loop then acts on.
  app::ShutdownDeadline deadline;
  app::TerminationSignals signals([&deadline] { deadline.Arm(app::kSignalLimit); });
  app::StartupOptions options = Options(argc, argv);
  // Answered before anything opens: no display, sound or lock needed.
  if (const auto code = app::AnswerInformationRequest(options.arguments, std::cout)) {
    return *code;
  }
  const app::ScaleOption scaleOption = app::ReadScaleOption(options.arguments);
  if (const auto* error = std::get_if<app::ScaleOptionError>(&scaleOption)) {
    std::cerr << "moxvale2: " << error->message << " (see moxvale2 --help)\n";
    return app::kUsageExitCode;
  }
  // The audio library first: it starts connecting to the sound server,
  // which answers while the desktop opens, and the first track opens
  // meanwhile too.
  const std::unique_ptr<playback::AudioLibrary> audio = playback::audio::CreateDeviceAudioLibrary();
  app::OpenFirstTrackAhead(*audio, options);
  options.scale = DisplayScale(scaleOption);
  const std::unique_ptr<platform::Desktop> desktop = CreateDesktop(options.scale);
  // The shell goes before the audio library: its engine uses the library.
  shell::Shell shell(*desktop);
  shell.windows = app::ProgramWindows();
  shell.shutdownDeadline = &deadline;
  return app::RunApplication(shell, *audio, options, signals);
}
