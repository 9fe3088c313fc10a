#include "player_window/track_labels.h"

#include "player_window/player_layout.h"

namespace moxvale::player_window {

using namespace player_layout;

TrackLabels::TrackLabels(ui::Window& window, bool playing, const playback::PlaylistEntry* current)
    : window_(window) {
  if (playing) {
    ShowEntry(current);
  }
}

void TrackLabels::ShowEntry(const playback::PlaylistEntry* entry) {
  title_ = entry != nullptr ? entry->title : std::nullopt;
  author_ = entry != nullptr ? entry->author : std::nullopt;
  remakeAuthor_ = entry != nullptr ? entry->remakeAuthor : std::nullopt;
  pulseStep_ = 0;
  window_.StartTimer(TIMER_LABELS, kLabelPulsePeriod);
}

void TrackLabels::PulseStep() {
  if (++pulseStep_ > kLastPulseStep) {
    window_.StopTimer(TIMER_LABELS);
  }
}

}  // namespace moxvale::player_window
