/*
 * Draws the three track labels from a shared pulse. LabelPulse counts a track change's frames on
 * its timer and hands each strength to whoever registered with DrawWith; while the window is
 * hidden, or no one has registered, it keeps the strength as undrawn. TrackLabels recuts its texts
 * only when the pulse's start count has moved, then lays the background, the colour image and the
 * cut-out canvas in that order.
 */
#include "player_window/track_labels.h"

#include <utility>

#include "gfx/draw.h"
#include "player_window/player_layout.h"

namespace moxvale::player_window {

using namespace player_layout;

namespace {

// Steps in one full rise and fall: strength climbs over steps 0 to 8 and falls back by step 16, so
// the 41 steps end on 255 at step 40.
constexpr std::uint32_t kPulsePeriodSteps = 16;

}  // namespace

// ---- the pulse ----

LabelPulse::LabelPulse(ui::Window& window)
    : window_(window), timer_(window, timer::kLabelPulse, [this] { Step(); }) {}

void LabelPulse::Start(const playback::PlaylistEntry* entry) {
  entry_ = entry;
  // The new count makes the labels recut their texts at their next drawing.
  ++starts_;
  // Restarting from step 0 also restarts a pulse still running for the previous track.
  step_ = 0;
  timer_.Start(kLabelPulsePeriod);
}

std::uint8_t LabelPulse::Strength(std::uint32_t step) {
  std::uint32_t k = step % kPulsePeriodSteps;
  // Folds the second half back: step 9 gives k 9, then 16 - 9 = 7, so 31 x 7 + 7 = 224; step 8
  // stays 8, giving 255.
  if (k > kPulsePeriodSteps / 2 - 1) {
    k = kPulsePeriodSteps - k;
  }
  return gfx::ConstantAlpha(31 * k + 7);
}

void LabelPulse::Step() {
  const std::uint8_t strength = Strength(step_);
  if (window_.visible() && draw_) {
    draw_(strength);
  } else {
    // Only the latest undrawn strength is kept; the show draws that one frame.
    undrawn_ = strength;
  }
  // The step is counted before the check, so step 40 is still drawn and the timer stops with step_
  // at 41.
  if (++step_ > kLastStep) {
    timer_.Stop();
  }
}

// ---- the labels ----

TrackLabels::TrackLabels(ui::Window& window, gfx::BitmapStore& bitmaps, const gfx::LabelFont* font,
                         LabelPulse& pulse)
    : window_(window), font_(font), pulse_(pulse) {
  // Its order follows SlotIndex: title, author, remake author.
  const std::array<std::pair<Rect, const char*>, 3> table{
      {{kTitleLabel, "M_TITLE.BMP"}, {kAuthorLabel, "M_AUTHOR.BMP"}, {kRemakeLabel, "M_REMAKEBY.BMP"}}};
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    slot.box = table[i].first;
    // Copied before any label draws, so it holds what lies under the box.
    slot.background = gfx::CopyRectToBitmap(window.backBuffer(), slot.box);
    slot.image = bitmaps.Lookup(table[i].second);
    slot.canvas = *slot.background.bitmap;
  }
  pulse_.DrawWith([this](std::uint8_t strength) {
    Draw(strength);
    // Each box on its own: their union holds much that does not change.
    for (const Slot& slot : slots_) {
      window_.Present(slot.box);
    }
  });
}

TrackLabels::~TrackLabels() {
  // Unhooks the drawing so later pulse steps do not call into destroyed labels; those steps are
  // kept as undrawn instead.
  pulse_.DrawWith({});
}

std::optional<std::string_view> TrackLabels::title() const {
  return pulse_.entry() != nullptr ? pulse_.entry()->title() : std::nullopt;
}

std::optional<std::string_view> TrackLabels::author() const {
  return pulse_.entry() != nullptr ? pulse_.entry()->author() : std::nullopt;
}

std::optional<std::string_view> TrackLabels::remakeAuthor() const {
  return pulse_.entry() != nullptr ? pulse_.entry()->remakeAuthor() : std::nullopt;
}

void TrackLabels::CutOutTexts() {
  const std::array<std::optional<std::string_view>, 3> texts{title(), author(), remakeAuthor()};
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    // Restores the whole background first, so the holes of the previous texts go before the new
    // ones are cut.
    gfx::CopyImage(slot.canvas, {0, 0}, *slot.background.bitmap);
    if (texts[i] && font_ != nullptr) {
      font_->CutOutText(slot.canvas, *texts[i]);
    }
  }
}

void TrackLabels::DrawIfStale() {
  if (const std::optional<std::uint8_t> strength = pulse_.TakeUndrawn()) {
    Draw(*strength);
    for (const Slot& slot : slots_) {
      // Damage instead of a present: the show's own present carries these boxes.
      window_.AddDamage(slot.box);
    }
  }
}

void TrackLabels::Draw(std::uint8_t strength) {
  // Compares the old cutFor_ with the pulse's count while storing it, so texts are cut once per
  // start and never while the count is still 0.
  if (pulse_.starts() != std::exchange(cutFor_, pulse_.starts())) {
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
  // Drawn last and opaque: the canvas covers the colour everywhere but the cut-out glyphs, so this
  // order matters.
  for (const Slot& slot : slots_) {
    gfx::BlendImage(target, slot.box.topLeft(), slot.canvas, ui::kOpaque);
  }
}

}  // namespace moxvale::player_window
