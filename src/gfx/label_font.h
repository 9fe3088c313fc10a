#pragma once

// The label font: "Tahoma" bold with a 12-pixel character cell, drawn
// without anti-aliasing, and the text cut-out that colours labels. At a
// display scale above 1 the font is made for the scale's device pixels (a
// cell of 12 x scale), so text is drawn sharp rather than enlarged.

#include <cairo.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/cairo_handles.h"

namespace moxvale::gfx {

class LabelFont {
 public:
  // Height of the character cell in logical pixels, internal leading
  // included.
  static constexpr int kCellHeight = 12;

  // Finds the face through fontconfig, first match wins: "Tahoma" bold as
  // installed; Wine's Tahoma bold (same metrics) from its font directory;
  // then the free bold faces "DejaVu Sans" and "Liberation Sans". The face is
  // scaled so that its ascent plus descent is exactly the cell, 12 x
  // `scale` device pixels. Returns nothing only on a system without any of
  // these faces.
  static std::unique_ptr<LabelFont> Open(int scale = 1);
  // Every face Open may choose on this system, in the order it tries them.
  static std::vector<std::unique_ptr<LabelFont>> OpenEveryChoice(int scale = 1);

  // Loads fontconfig's configuration and font list, most of the time a first
  // Open takes, so that start-up can do it on another thread while it does
  // other work. Any thread may call it.
  static void Preload();

  LabelFont(const LabelFont&) = delete;
  LabelFont& operator=(const LabelFont&) = delete;

  const std::string& family() const { return family_; }
  const std::string& file() const { return file_; }
  // The device pixels to the logical pixel it draws at.
  int scale() const { return scale_; }
  // The cell's height in device pixels.
  int cellHeight() const { return kCellHeight * scale_; }
  // Device pixels from the top of the cell to the baseline.
  int ascent() const { return ascent_; }
  // The em size in device pixels that gives the cell.
  double pixelSize() const { return pixelSize_; }

  // Advance width of the text in whole device pixels.
  int TextWidth(std::string_view utf8) const;

  // Draws one line of text into the whole of `canvas` and sets every pixel a
  // glyph covers to 0 in all four channels. The line is centred, its cell
  // aligned to the bottom edge, clipped to the canvas, and shortened at its
  // end with "..." when it is too wide. Where tall glyphs would reach above
  // the canvas (one lower than the cell), the line moves down as far as its
  // ink below the baseline leaves room. Bytes that are not valid UTF-8 are
  // read as Windows-1252.
  void CutOutText(Bitmap& canvas, std::string_view text) const;

 private:
  LabelFont() = default;
  static std::vector<std::unique_ptr<LabelFont>> OpenEach(bool firstOnly, int scale);
  static std::unique_ptr<LabelFont> FromFile(const std::string& path, int faceIndex, std::string family,
                                             int scale);
  void ApplyTo(cairo_t* cr) const;
  // The baseline of `line` in a canvas `boxHeight` pixels high.
  int Baseline(const std::string& line, int boxHeight) const;

  std::string family_;
  std::string file_;
  int scale_ = 1;
  int ascent_ = 0;
  double pixelSize_ = 0;
  CairoFontFace face_;
  CairoFontOptions options_;
  CairoScaledFont scaled_;
};

}  // namespace moxvale::gfx
