/*
 * Builds the tray tooltip from the engine's current entry and its kind, cuts it to the length
 * rule, and handles the tray icon's presses and menu. Each call that reaches the tray first asks
 * the desktop for its notification area and skips that step when there is none. UpdateTrayTooltip
 * records the remake mode in the playback model before it may show the player window.
 */
#include "shell/tray.h"

#include <array>
#include <string_view>

#include "text/display_text.h"

namespace moxvale::shell {

using platform::MessageResult;
using platform::TrayEvent;
using platform::WindowHandle;
using playback::TrackKind;

namespace {

std::string Field(std::optional<std::string_view> text) {
  // A missing text becomes empty, so the tooltip keeps its quotes and separators.
  return text ? text::OutgoingText(*text) : std::string();
}

}  // namespace

std::string TooltipText(TrackKind kind, const playback::PlaylistEntry* entry) {
  // A null entry is read as a default entry, so both forms still build, with empty fields.
  const playback::PlaylistEntry empty;
  const playback::PlaylistEntry& e = entry != nullptr ? *entry : empty;
  switch (kind) {
    case TrackKind::Stream:
      return "Moxvale #2 - \"" + Field(e.title()) + "\" by " + Field(e.remakeAuthor()) + " / " +
             Field(e.author());
    case TrackKind::Module:
      return "Moxvale #2 - \"" + Field(e.title()) + "\" by " + Field(e.author());
    default:
      return kProductCaption;
  }
}

std::string CutTooltip(std::string tooltip) {
  // A 70-character tooltip becomes its first 60 characters plus "...", 63 in all; one of exactly
  // 63 characters is kept whole.
  if (text::CountCharacters(tooltip) <= kTooltipMaxLength) {
    return tooltip;
  }
  return std::string(text::FirstCharacters(tooltip, kTooltipCutLength)) + "...";
}

void AddTrayIcon(Shell& shell, WindowHandle window) {
  if (platform::Tray* tray = shell.desktop.notificationArea()) {
    tray->AddTrayIcon(window, message::kTrayNotify, kProductCaption);
  }
}

void UpdateTrayTooltip(Shell& shell, TrackKind kind, ShowPlayer show) {
  const playback::PlaylistEntry* current = shell.engine ? shell.engine->Current() : nullptr;
  // Only these two kinds can show the player window; NoteKind likewise changes the mode only for
  // them.
  const bool entryKind = kind == TrackKind::Stream || kind == TrackKind::Module;
  shell.playback.NoteKind(kind);
  const std::string text = CutTooltip(TooltipText(kind, current));
  if (entryKind && show == ShowPlayer::Yes) {
    shell.windowSystem().Show(shell.playerWindow);
  }
  if (platform::Tray* tray = shell.desktop.notificationArea()) {
    tray->SetTrayTooltip(text);
  }
}

MessageResult OnTrayNotify(Shell& shell, TrayEvent event, WindowHandle window) {
  platform::WindowSystem& desktop = shell.windowSystem();
  switch (event) {
    case TrayEvent::LeftPress:
      // Both windows come up, the player window in front.
      if (desktop.Exists(shell.aboutWindow)) {
        desktop.Show(shell.aboutWindow);
        desktop.BringToFront(shell.aboutWindow);
      }
      desktop.Show(shell.playerWindow);
      desktop.BringToFront(shell.playerWindow);
      return 1;
    case TrayEvent::RightPress:
      ShowTrayMenu(shell, window);
      return 1;
    default:
      return 0;
  }
}

void ShowTrayMenu(Shell& shell, WindowHandle window) {
  platform::WindowSystem& desktop = shell.windowSystem();
  platform::Tray* tray = shell.desktop.notificationArea();
  if (tray == nullptr || !desktop.Exists(shell.playerWindow) || desktop.Exists(shell.splashWindow)) {
    return;
  }
  const std::array<platform::MenuItem, 2> items{{
      {"Close", tray_command::kClose, true},
      {"About", tray_command::kAbout, !desktop.Exists(shell.aboutWindow)},
  }};
  tray->ShowPopupMenu(window, desktop.PointerPosition(), items);
}

bool IsFirstRun(Shell& shell) {
  return shell.desktop.process().CreateFirstRunMarker();
}

}  // namespace moxvale::shell
