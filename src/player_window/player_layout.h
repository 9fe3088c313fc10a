#pragma once

// Where the player window's controls sit, in window pixels, and the ids and
// periods of its timers: one table for the window, which places its
// controls by it, and for the artwork painter, which paints the skin around
// it (opaque body under every control, bare ground under the logos and
// window buttons). Boxes run from (left, top) up to but not including
// (right, bottom), made from their edges.

#include <chrono>
#include <cstdint>

#include "gfx/geometry.h"

namespace moxvale::player_layout {

using gfx::Point;
using gfx::Rect;

// A round button's box with its right and bottom edges counted in: the
// transport buttons save and draw one pixel more than their ellipse spans.
constexpr Rect Inclusive(Rect box) {
  return {box.x, box.y, box.width + 1, box.height + 1};
}

struct Circle {
  double x, y, radius;  // centre in cairo coordinates (pixel corners)
};

inline constexpr int kSkinWidth = 321;
inline constexpr int kSkinHeight = 313;

// ---- the window buttons and logos, below the body over transparent ground ----

// Hit rectangles; each image is drawn at its box's top-left corner in its
// own size, which need not be the box's.
inline constexpr Rect kAboutButton = Rect::FromEdges(218, 274, 229, 281);
inline constexpr Rect kMinimizeButton = Rect::FromEdges(228, 275, 239, 282);
inline constexpr Rect kCloseButton = Rect::FromEdges(240, 274, 247, 281);
inline constexpr Rect kPublisherLogo = Rect::FromEdges(118, 271, 212, 283);
// The product logo answers in a rectangle a little smaller than its images
// (179 x 30 at the same corner).
inline constexpr Rect kProductLogo = Rect::FromEdges(61, 243, 237, 270);
// Where the images lie, which the painter leaves bare.
inline constexpr Rect kAboutImage = Rect::FromEdges(218, 274, 227, 283);
inline constexpr Rect kMinimizeImage = Rect::FromEdges(228, 275, 239, 282);
inline constexpr Rect kCloseImage = Rect::FromEdges(240, 274, 249, 283);
inline constexpr Rect kProductLogoImage = Rect::FromEdges(61, 243, 240, 273);

// ---- transport buttons ----

// Their hit ellipses are inscribed in these boxes (right and bottom
// excluded); their blooms and saved backgrounds span the boxes with those
// edges included.
inline constexpr Rect kPlayPauseButton = Rect::FromEdges(208, 203, 234, 229);
inline constexpr Rect kForwardButton = Rect::FromEdges(234, 186, 251, 203);
inline constexpr Rect kBackwardButton = Rect::FromEdges(253, 176, 261, 184);
inline constexpr gfx::Point kPlayIconAt{219, 210};
inline constexpr gfx::Point kPauseIconAt{217, 211};
inline constexpr gfx::Point kForwardIconAt{240, 192};
inline constexpr gfx::Point kBackwardIconAt{256, 179};
// The painter's domes, which the blooms are centred on.
inline constexpr Circle kPlayPauseDome{221.5, 216.5, 13.0};
inline constexpr Circle kForwardDome{243.0, 195.0, 8.5};
inline constexpr Circle kBackwardDome{257.5, 180.5, 4.5};

// ---- the display ----

// Track labels: remake author, title, author.
inline constexpr Rect kRemakeLabel = Rect::FromEdges(118, 72, 199, 85);
inline constexpr Rect kTitleLabel = Rect::FromEdges(96, 87, 221, 100);
inline constexpr Rect kAuthorLabel = Rect::FromEdges(109, 170, 206, 183);
// Spectrum analyzer: 12 x 8 cells of 6 x 5 on steps of 7 x 6.
inline constexpr Rect kAnalyzer = Rect::FromEdges(116, 106, 199, 153);
// Seek bar (81 x 5) with its widened hit rectangle, and the remaining time.
inline constexpr Rect kSeekBar = Rect::FromEdges(117, 159, 198, 164);
inline constexpr Rect kSeekHit = Rect::FromEdges(117, 157, 198, 166);
// The slider's hit rectangle at position 0 (the 7 x 5 slider widened like
// the bar); it moves with the slider.
inline constexpr Rect kSliderHit = Rect::FromEdges(117, 157, 124, 166);
inline constexpr Rect kTimer = Rect::FromEdges(139, 188, 174, 197);
// Volume knob: its 42 x 42 box and the ring's centre inside it.
inline constexpr Rect kKnob = Rect::FromEdges(59, 134, 101, 176);
inline constexpr double kRingCentreX = 18.5;
inline constexpr double kRingCentreY = 23.5;

// The recessed display that holds the labels, analyzer, seek bar and time.
inline constexpr Rect kDisplay = Rect::FromEdges(89, 63, 228, 203);

// ---- timers of the player window ----

using TimerId = std::uint32_t;
namespace timer {
inline constexpr TimerId kCloseHover = 100;
inline constexpr TimerId kMinimizeHover = 101;
inline constexpr TimerId kAboutHover = 102;
inline constexpr TimerId kPlayPauseHover = 103;
inline constexpr TimerId kForwardHover = 104;
inline constexpr TimerId kBackwardHover = 105;
inline constexpr TimerId kSeekBarHover = 106;
inline constexpr TimerId kSliderHover = 107;
inline constexpr TimerId kPosition = 108;
inline constexpr TimerId kLabelPulse = 109;
inline constexpr TimerId kVolumeHover = 111;
inline constexpr TimerId kPublisherLogoHover = 112;
inline constexpr TimerId kProductLogoHover = 113;
}  // namespace timer

// The window buttons and logos step every 50 ms, up to level 8; the
// transport buttons, seek bar and knob every 40 ms, up to 7.
inline constexpr std::chrono::milliseconds kButtonHoverPeriod{50};
inline constexpr std::uint32_t kButtonHoverLevels = 8;
inline constexpr std::chrono::milliseconds kBloomHoverPeriod{40};
inline constexpr std::uint32_t kBloomHoverLevels = 7;
inline constexpr std::chrono::milliseconds kLabelPulsePeriod{50};

}  // namespace moxvale::player_layout
