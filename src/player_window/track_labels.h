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
#include <optional>
#include <string>

#include "gfx/bitmap_store.h"
#include "gfx/label_font.h"
#include "playback/playlist.h"
#include "ui/timer.h"
#include "ui/window.h"

namespace moxvale::player_window {

class TrackLabels {
 public:
  static constexpr std::uint32_t kLastPulseStep = 40;

  // Saves the background under the three boxes; draws nothing. When
  // `playing`, shows `current` and starts the pulse. `font` may be null (no
  // text).
  TrackLabels(ui::Window& window, gfx::BitmapStore& bitmaps, const gfx::LabelFont* font, bool playing,
              const playback::PlaylistEntry* current);

  // Takes the entry's title, author and remake author (none without an
  // entry) and starts the pulse from its first frame.
  void ShowEntry(const playback::PlaylistEntry* entry);
  // One frame of the pulse; its timer runs it. While the window is hidden
  // the pulse moves on without drawing.
  void PulseStep();
  // The window is being shown: the frame the pulse stands at is drawn
  // when one went undrawn while hidden; presents nothing by itself.
  void DrawIfStale();

  // The pulse's strength at a step: 7, 38, ... 255 at steps 8, 24 and 40.
  static std::uint8_t PulseStrength(std::uint32_t step);

  const std::optional<std::string>& title() const { return slots_[kTitle].text; }
  const std::optional<std::string>& author() const { return slots_[kAuthor].text; }
  const std::optional<std::string>& remakeAuthor() const { return slots_[kRemakeAuthor].text; }
  std::uint32_t pulseStep() const { return pulseStep_; }

 private:
  enum SlotIndex { kTitle, kAuthor, kRemakeAuthor };
  struct Slot {
    ui::Rect box;
    gfx::BitmapInfo background;
    gfx::BitmapInfo image;
    gfx::Bitmap canvas;  // the background with the text cut out, once drawn
    std::optional<std::string> text;
  };

  // Cuts the three texts out of their canvases. Only a drawing does it: a
  // hidden window's labels touch neither the font nor its library.
  void CutOutTexts();

  // Draws the three boxes at a pulse strength.
  void Draw(std::uint8_t strength);

  // The strength of a frame the hidden window did not draw.
  std::optional<std::uint8_t> undrawn_;
  ui::Window& window_;
  const gfx::LabelFont* font_;
  std::array<Slot, 3> slots_;
  // The canvases hold the current texts.
  bool textsCutOut_ = true;
  std::uint32_t pulseStep_ = 0;
  ui::Timer pulseTimer_;
};

}  // namespace moxvale::player_window
