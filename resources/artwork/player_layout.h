#pragma once

// Where the player window's controls sit on its skin, in window pixels.
// Boxes run from (left, top) up to but not including (right, bottom). The
// skin is painted around these so that every control lies on opaque body
// and the logos and window buttons on transparent ground below it.

namespace moxvale::artwork::layout {

struct Box {
  int left, top, right, bottom;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

struct Circle {
  double x, y, radius;  // centre in cairo coordinates (pixel corners)
};

inline constexpr int kSkinWidth = 321;
inline constexpr int kSkinHeight = 313;

// Track labels: remake author, title, author.
inline constexpr Box kRemakeLabel{118, 72, 199, 85};
inline constexpr Box kTitleLabel{96, 87, 221, 100};
inline constexpr Box kAuthorLabel{109, 170, 206, 183};
// Spectrum analyzer: 12 x 8 cells of 6 x 5 on steps of 7 x 6.
inline constexpr Box kAnalyzer{116, 106, 199, 153};
// Seek bar (81 x 5) with its widened hit rectangle, and the remaining time.
inline constexpr Box kSeekBar{117, 159, 198, 164};
inline constexpr Box kSeekHit{117, 157, 198, 166};
inline constexpr Box kTimer{139, 188, 174, 197};
// Volume knob: its 42 x 42 box and the ring's centre inside it.
inline constexpr Box kKnob{59, 134, 101, 176};
inline constexpr double kRingCentreX = 18.5;
inline constexpr double kRingCentreY = 23.5;
// Transport buttons: the circles their blooms and icons are centred on.
inline constexpr Circle kPlayPause{221.5, 216.5, 13.0};
inline constexpr Circle kForward{243.0, 195.0, 8.5};
inline constexpr Circle kBackward{257.5, 180.5, 4.5};
// Below the body, over transparent ground.
inline constexpr Box kProductLogo{61, 243, 240, 273};
inline constexpr Box kPublisherLogo{118, 271, 212, 283};
inline constexpr Box kAboutButton{218, 274, 227, 283};
inline constexpr Box kMinimizeButton{228, 275, 239, 282};
inline constexpr Box kCloseButton{240, 274, 249, 283};

// The recessed display that holds the labels, analyzer, seek bar and time.
inline constexpr Box kDisplay{89, 63, 228, 203};

}  // namespace moxvale::artwork::layout
