#pragma once

// The title, composer and remake-author labels. For now they hold their
// place in the window: the texts of the current track and the two-second
// pulse on its timer (41 frames of 50 ms); drawing the texts comes next,
// behind this interface.

#include <optional>
#include <string>

#include "playlist.h"
#include "ui/window.h"

namespace moxvale::player_window {

class TrackLabels {
 public:
  static constexpr std::uint32_t kLastPulseStep = 40;

  // When `playing`, shows `current` at once and starts the pulse.
  TrackLabels(ui::Window& window, bool playing, const playback::PlaylistEntry* current);

  // Takes the entry's title, author and remake author (none without an
  // entry) and starts the pulse from its first frame.
  void ShowEntry(const playback::PlaylistEntry* entry);
  // Timer 109: one frame of the pulse.
  void PulseStep();

  const std::optional<std::string>& title() const { return title_; }
  const std::optional<std::string>& author() const { return author_; }
  const std::optional<std::string>& remakeAuthor() const { return remakeAuthor_; }
  std::uint32_t pulseStep() const { return pulseStep_; }

 private:
  ui::Window& window_;
  std::optional<std::string> title_;
  std::optional<std::string> author_;
  std::optional<std::string> remakeAuthor_;
  std::uint32_t pulseStep_ = 0;
};

}  // namespace moxvale::player_window
