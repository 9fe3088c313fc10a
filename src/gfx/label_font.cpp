/*
 * Finds a bold label face through fontconfig and turns it into a cairo scaled font sized so that
 * the face's whole cell fills a fixed pixel height. OpenEach walks the candidates in order:
 * installed Tahoma, Wine's Tahoma files, then DejaVu Sans and Liberation Sans. FromFile builds
 * each font from its file, with FreeType supplying the cell metrics and cairo the glyphs.
 * CutOutText is the drawing path: it shortens the label with an ellipsis until it fits, centres
 * it, and clears its glyph pixels to transparent without anti-aliasing.
 */
#include "gfx/label_font.h"

#include "text/display_text.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <strings.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace moxvale::gfx {
namespace {

struct FcPatternDeleter {
  void operator()(FcPattern* p) const { ::FcPatternDestroy(p); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

struct FontFile {
  std::string path;
  int index = 0;
  std::string family;
};

// Empty when the pattern lacks the object; the text is copied into a std::string before the
// pattern can be destroyed.
std::string PatternString(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || value == nullptr) {
    return {};
  }
  return reinterpret_cast<const char*>(value);
}

// The installed bold face of `family`, or nothing when fontconfig would
// substitute another family for it.
std::optional<FontFile> MatchBold(const char* family) {
  FcPatternPtr pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_BOLD);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  // Substitution fills in the defaults fontconfig needs before FcFontMatch can rank the installed
  // fonts against the pattern.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  FcPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match || result != FcResultMatch) {
    return std::nullopt;
  }
  int weight = 0;
  FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
  std::string matched = PatternString(match.get(), FC_FAMILY);
  std::string path = PatternString(match.get(), FC_FILE);
  // FcFontMatch returns the nearest font rather than failing, so a family other than the one asked
  // for (compared case-insensitively) or a weight below bold counts as no match.
  if (path.empty() || strcasecmp(matched.c_str(), family) != 0 || weight < FC_WEIGHT_BOLD) {
    return std::nullopt;
  }
  int index = 0;
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
  return FontFile{path, index, matched};
}

// A font file that fontconfig does not index (Wine keeps its fonts apart).
std::optional<FontFile> QueryFile(const char* path) {
  int count = 0;
  // Reads face 0 of the file directly, without the font cache; a missing or unreadable file gives
  // null.
  FcPatternPtr pattern(FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path), 0, nullptr, &count));
  if (!pattern) {
    return std::nullopt;
  }
  return FontFile{path, 0, PatternString(pattern.get(), FC_FAMILY)};
}

// Ascent and descent of the cell in font units, as the Windows metrics give
// them where the face has them.
struct CellMetrics {
  double ascent = 0;
  double descent = 0;
  double unitsPerEm = 0;
};

std::optional<CellMetrics> ReadCellMetrics(const std::string& path, int index) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    return std::nullopt;
  }
  std::optional<CellMetrics> metrics;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), index, &face) == 0) {
    // FreeType's descender is negative below the baseline, hence the sign change.
    CellMetrics m{static_cast<double>(face->ascender), static_cast<double>(-face->descender),
                  static_cast<double>(face->units_per_EM)};
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
      m.ascent = os2->usWinAscent;
      m.descent = os2->usWinDescent;
    }
    // A zero em size or a zero cell would divide by zero in FromFile, so such a face is refused.
    if (m.unitsPerEm > 0 && m.ascent + m.descent > 0) {
      metrics = m;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return metrics;
}

constexpr std::array<const char*, 2> kWineTahomaBold = {"/usr/share/wine/fonts/tahomabd.ttf",
                                                        "/usr/share/fonts/truetype/wine/tahomabd.ttf"};

}  // namespace

void LabelFont::Preload() {
  FcInit();
}

std::vector<std::unique_ptr<LabelFont>> LabelFont::OpenEach(bool firstOnly, int scale) {
  std::vector<std::unique_ptr<LabelFont>> faces;
  auto add = [&faces](std::unique_ptr<LabelFont> font) {
    if (font) {
      faces.push_back(std::move(font));
    }
  };
  if (auto tahoma = MatchBold("Tahoma")) {
    add(FromFile(tahoma->path, tahoma->index, tahoma->family, scale));
  }
  // With firstOnly the check comes before each later candidate, so nothing past the first font
  // that opens is probed.
  for (const char* path : kWineTahomaBold) {
    if (firstOnly && !faces.empty()) {
      return faces;
    }
    if (auto wine = QueryFile(path)) {
      add(FromFile(wine->path, wine->index, wine->family, scale));
    }
  }
  for (const char* family : {"DejaVu Sans", "Liberation Sans"}) {
    if (firstOnly && !faces.empty()) {
      return faces;
    }
    if (auto free = MatchBold(family)) {
      add(FromFile(free->path, free->index, free->family, scale));
    }
  }
  return faces;
}

std::unique_ptr<LabelFont> LabelFont::Open(int scale) {
  std::vector<std::unique_ptr<LabelFont>> faces = OpenEach(true, scale);
  return faces.empty() ? nullptr : std::move(faces.front());
}

std::vector<std::unique_ptr<LabelFont>> LabelFont::OpenEveryChoice(int scale) {
  return OpenEach(false, scale);
}

std::unique_ptr<LabelFont> LabelFont::FromFile(const std::string& path, int faceIndex, std::string family,
                                               int scale) {
  auto metrics = ReadCellMetrics(path, faceIndex);
  if (!metrics) {
    return nullptr;
  }
  std::unique_ptr<LabelFont> font(new LabelFont());
  font->family_ = std::move(family);
  font->file_ = path;
  font->scale_ = std::max(scale, 1);
  // Scales the font so that ascent plus descent spans cellHeight() pixels. With a cell of 13 and
  // metrics 900 + 300 in 1000 units, the size is 13 x 1000 / 1200 = 10.83, and the ascent is 900 x
  // 10.83 / 1000 = 9.75, which rounds to 10.
  font->pixelSize_ = font->cellHeight() * metrics->unitsPerEm / (metrics->ascent + metrics->descent);
  font->ascent_ = static_cast<int>(std::lround(metrics->ascent * font->pixelSize_ / metrics->unitsPerEm));

  FcPatternPtr pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FILE, reinterpret_cast<const FcChar8*>(path.c_str()));
  FcPatternAddInteger(pattern.get(), FC_INDEX, faceIndex);
  // cairo loads the face from the file and face index named in the pattern.
  font->face_.reset(cairo_ft_font_face_create_for_pattern(pattern.get()));
  font->options_.reset(cairo_font_options_create());
  // No anti-aliasing, with full hinting and hinted metrics, so glyphs come out as whole pixels and
  // advances as integers in device space.
  cairo_font_options_set_antialias(font->options_.get(), CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(font->options_.get(), CAIRO_HINT_STYLE_FULL);
  cairo_font_options_set_hint_metrics(font->options_.get(), CAIRO_HINT_METRICS_ON);
  cairo_matrix_t fontMatrix;
  cairo_matrix_t identity;
  cairo_matrix_init_scale(&fontMatrix, font->pixelSize_, font->pixelSize_);
  cairo_matrix_init_identity(&identity);
  font->scaled_.reset(
      cairo_scaled_font_create(font->face_.get(), &fontMatrix, &identity, font->options_.get()));
  // A scaled font that failed is refused here; the unique_ptr releases whatever was already made.
  if (cairo_scaled_font_status(font->scaled_.get()) != CAIRO_STATUS_SUCCESS) {
    return nullptr;
  }
  return font;
}

int LabelFont::TextWidth(std::string_view utf8) const {
  // Copied for the terminating NUL that cairo's C string needs.
  std::string text(utf8);
  cairo_text_extents_t extents;
  cairo_scaled_font_text_extents(scaled_.get(), text.c_str(), &extents);
  // The pen advance, not the ink's width, is taken as the label's width.
  return static_cast<int>(std::lround(extents.x_advance));
}

void LabelFont::ApplyTo(cairo_t* cr) const {
  cairo_set_scaled_font(cr, scaled_.get());
  // The context's own antialias setting is turned off as well.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
}

int LabelFont::Baseline(const std::string& line, int boxHeight) const {
  // The cell sits on the box's bottom edge. A box lower than the cell (the
  // remaining time's) would cut off the top rows of tall glyphs, so the
  // line moves down until its ink starts at the box's top, as far as the
  // ink below the baseline leaves room.
  const int baseline = boxHeight - cellHeight() + ascent_;
  cairo_text_extents_t ink;
  cairo_scaled_font_text_extents(scaled_.get(), line.c_str(), &ink);
  // A line with no ink, such as spaces only, keeps the plain baseline.
  if (ink.width <= 0 || ink.height <= 0) {
    return baseline;
  }
  const int inkTop = baseline + static_cast<int>(std::floor(ink.y_bearing));
  const int inkBottom = baseline + static_cast<int>(std::ceil(ink.y_bearing + ink.height));
  const int room = boxHeight - inkBottom;
  // Example: a box of 10, a cell of 13 and an ascent of 10 give a baseline of 7. Ink from
  // y_bearing -9 down to 0 makes inkTop -2, inkBottom 7 and room 3, so the baseline moves down by
  // 2 to 9.
  return inkTop < 0 && room > 0 ? baseline + std::min(-inkTop, room) : baseline;
}

void LabelFont::CutOutText(Bitmap& canvas, std::string_view text) const {
  std::string line = text::DisplayText(text);
  if (line.empty() || canvas.empty()) {
    return;
  }
  const int boxWidth = canvas.width();
  int width = TextWidth(line);
  if (width > boxWidth) {
    // Keep the longest run of whole characters that fits with the ellipsis.
    std::string fitted = "...";
    const std::size_t characters = text::CountCharacters(line);
    for (std::size_t count = 1; count <= characters; ++count) {
      std::string candidate = std::string(text::FirstCharacters(line, count)) + "...";
      // If not even one character fits beside the ellipsis, the line becomes the ellipsis alone.
      if (TextWidth(candidate) > boxWidth) {
        break;
      }
      fitted = std::move(candidate);
    }
    line = std::move(fitted);
    width = TextWidth(line);
  }
  auto surface = CairoView(canvas);
  CairoContext cr(cairo_create(surface.get()));
  ApplyTo(cr.get());
  // CLEAR sets every pixel the glyphs cover to 0 in all four channels, cutting the text out of the
  // canvas rather than painting it.
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
  // Centred by the advance width; the halving rounds toward zero.
  const int x = (boxWidth - width) / 2;
  cairo_move_to(cr.get(), x, Baseline(line, canvas.height()));
  cairo_show_text(cr.get(), line.c_str());
  cairo_surface_flush(surface.get());
}

}  // namespace moxvale::gfx
