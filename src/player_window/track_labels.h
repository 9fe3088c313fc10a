#pragma once

// The title, composer and remake-author labels. Each shows its text in the
// colour of its own image, which shows only through the glyphs: the text is
// cut out of a copy of the background, laid over the colour. At every track
// change the three texts pulse for about two seconds (41 frames of 50 ms,
// strength 7 to 255 and back, two and a half times) and end at full
// strength. Texts are the playlist's bytes, shown as the display-text
// decoder reads them, on one line cut with "..." at the box.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "gfx/bitmap_store.h"
#include "gfx/label_font.h"
#include "playback/playlist.h"
#include "ui/timer.h"
#include "ui/window.h"

namespace moxvale::player_window {

// The labels' timeline: the entry they show and the pulse a track change
// starts, on the window's timer 109. The window keeps it from its creation
// on, before the labels that draw it are made (at the first show), so labels
// made later stand where they would have stood had they followed every
// change. While the window is hidden, or no labels draw yet, the pulse moves
// on without drawing.
class LabelPulse {
 public:
  static constexpr std::uint32_t kLastStep = 40;

  explicit LabelPulse(ui::Window& window);

  // Takes the entry (none: no texts) and starts the pulse from its first
  // frame.
  void Start(const playback::PlaylistEntry* entry);
  // Who draws a frame at a strength while the window is shown: the labels,
  // once made; empty for none.
  void DrawWith(std::function<void(std::uint8_t strength)> draw) { draw_ = std::move(draw); }
  // The strength of the last frame that went undrawn, taken once.
  std::optional<std::uint8_t> TakeUndrawn() { return std::exchange(undrawn_, std::nullopt); }

  // One frame of the pulse; its timer runs it.
  void Step();

  // The pulse's strength at a step: 7, 38, ... 255 at steps 8, 24 and 40.
  static std::uint8_t Strength(std::uint32_t step);

  // Whether an entry was taken yet, and which.
  bool started() const { return starts_ != 0; }
  const playback::PlaylistEntry* entry() const { return entry_; }
  // Counts the starts: a label's texts are those of the start it cut last.
  std::uint64_t starts() const { return starts_; }
  std::uint32_t step() const { return step_; }

 private:
  ui::Window& window_;
  const playback::PlaylistEntry* entry_ = nullptr;
  std::uint64_t starts_ = 0;
  std::uint32_t step_ = 0;
  std::optional<std::uint8_t> undrawn_;
  std::function<void(std::uint8_t)> draw_;
  ui::Timer timer_;
};

class TrackLabels {
 public:
  // Saves the background under the three boxes and draws the frames of
  // `pulse` (the texts of its entry) from now on; draws nothing yet.
  // `font` may be null (no text).
  TrackLabels(ui::Window& window, gfx::BitmapStore& bitmaps, const gfx::LabelFont* font, LabelPulse& pulse);
  ~TrackLabels();
  TrackLabels(const TrackLabels&) = delete;
  TrackLabels& operator=(const TrackLabels&) = delete;

  // The window is being shown: the frame the pulse stands at is drawn
  // when one went undrawn while hidden; presents nothing by itself.
  void DrawIfStale();

  // The texts shown (none before an entry, or without one).
  std::optional<std::string_view> title() const;
  std::optional<std::string_view> author() const;
  std::optional<std::string_view> remakeAuthor() const;
  std::uint32_t pulseStep() const { return pulse_.step(); }

 private:
  enum SlotIndex { kTitle, kAuthor, kRemakeAuthor };
  struct Slot {
    ui::Rect box;
    gfx::BitmapInfo background;
    gfx::BitmapInfo image;
    gfx::Bitmap canvas;  // the background with the text cut out, once drawn
  };

  // Cuts the entry's three texts out of their canvases. Only a drawing
  // does it: labels not drawn yet touch neither the font nor its library.
  void CutOutTexts();

  // Draws the three boxes at a pulse strength.
  void Draw(std::uint8_t strength);

  ui::Window& window_;
  const gfx::LabelFont* font_;
  LabelPulse& pulse_;
  std::array<Slot, 3> slots_;
  // The pulse start whose texts the canvases hold (0: none cut yet).
  std::uint64_t cutFor_ = 0;
};

}  // namespace moxvale::player_window
