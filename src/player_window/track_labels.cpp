#include "player_window/track_labels.h"

#include <utility>

#include "gfx/draw.h"
#include "player_window/player_layout.h"

namespace moxvale::player_window {

using namespace player_layout;

namespace {

constexpr std::uint32_t kPulsePeriodSteps = 16;

}  // namespace

TrackLabels::TrackLabels(ui::Window& window, gfx::BitmapStore& bitmaps, const gfx::LabelFont* font,
                         bool playing, const playback::PlaylistEntry* current)
    : window_(window), font_(font), pulseTimer_(window, timer::kLabelPulse, [this] { PulseStep(); }) {
  const std::array<std::pair<Rect, const char*>, 3> table{
      {{kTitleLabel, "M_TITLE.BMP"}, {kAuthorLabel, "M_AUTHOR.BMP"}, {kRemakeLabel, "M_REMAKEBY.BMP"}}};
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    slot.box = table[i].first;
    slot.background = gfx::CopyRectToBitmap(window.backBuffer(), slot.box);
    slot.image = bitmaps.Lookup(table[i].second);
    slot.canvas = *slot.background.bitmap;
  }
  if (playing) {
    ShowEntry(current);
  }
}

void TrackLabels::CutOutTexts() {
  for (Slot& slot : slots_) {
    gfx::CopyImage(slot.canvas, {0, 0}, *slot.background.bitmap);
    if (slot.text && font_ != nullptr) {
      font_->CutOutText(slot.canvas, *slot.text);
    }
  }
}

void TrackLabels::ShowEntry(const playback::PlaylistEntry* entry) {
  slots_[kTitle].text = entry != nullptr ? entry->title() : std::nullopt;
  slots_[kAuthor].text = entry != nullptr ? entry->author() : std::nullopt;
  slots_[kRemakeAuthor].text = entry != nullptr ? entry->remakeAuthor() : std::nullopt;
  textsCutOut_ = false;
  pulseStep_ = 0;
  pulseTimer_.Start(kLabelPulsePeriod);
}

std::uint8_t TrackLabels::PulseStrength(std::uint32_t step) {
  std::uint32_t k = step % kPulsePeriodSteps;
  if (k > kPulsePeriodSteps / 2 - 1) {
    k = kPulsePeriodSteps - k;
  }
  return gfx::ConstantAlpha(31 * k + 7);
}

void TrackLabels::PulseStep() {
  const std::uint8_t strength = PulseStrength(pulseStep_);
  if (window_.visible()) {
    Draw(strength);
    // Each box on its own: their union holds much that does not change.
    for (const Slot& slot : slots_) {
      window_.Present(slot.box);
    }
  } else {
    undrawn_ = strength;
  }
  if (++pulseStep_ > kLastPulseStep) {
    pulseTimer_.Stop();
  }
}

void TrackLabels::DrawIfStale() {
  if (const std::optional<std::uint8_t> strength = std::exchange(undrawn_, std::nullopt)) {
    Draw(*strength);
    for (const Slot& slot : slots_) {
      window_.AddDamage(slot.box);
    }
  }
}

void TrackLabels::Draw(std::uint8_t strength) {
  if (!std::exchange(textsCutOut_, true)) {
    CutOutTexts();
  }
  gfx::Bitmap& target = window_.backBuffer();
  for (const Slot& slot : slots_) {
    gfx::CopyImage(target, slot.box.topLeft(), *slot.background.bitmap);
  }
  for (const Slot& slot : slots_) {
    if (slot.image.bitmap != nullptr) {
      gfx::BlendImage(target, slot.box.topLeft(), *slot.image.bitmap, strength);
    }
  }
  for (const Slot& slot : slots_) {
    gfx::BlendImage(target, slot.box.topLeft(), slot.canvas, ui::kOpaque);
  }
}

}  // namespace moxvale::player_window
