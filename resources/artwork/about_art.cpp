// The about window: the panel with its title and credits view, the close
// glyph, and the credits that scroll through the view in an endless loop.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "art_kit.h"
#include "artwork.h"

namespace moxvale::artwork {
namespace {

constexpr int kWidth = 401;
constexpr int kHeight = 272;
constexpr int kCreditsWidth = 354;
constexpr int kCreditsHeight = 1500;

struct Piece {
  std::string title;
  std::string author;
  std::string remakeAuthor;
};

// The pieces of the playlist in order of appearance, each once, with the
// remake's author where the playlist names one.
std::vector<Piece> ReadPieces(const std::string& path) {
  std::vector<Piece> pieces;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (!line.starts_with("#EXTINF:")) {
      continue;
    }
    std::vector<std::string> fields;
    std::size_t start = 8;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
      fields.push_back(line.substr(start, comma - start));
    }
    fields.push_back(line.substr(start));
    if (fields.size() < 4) {
      continue;
    }
    std::string remake = fields.size() > 4 ? fields[4] : "";
    auto known =
        std::find_if(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.title == fields[2]; });
    if (known == pieces.end()) {
      pieces.push_back({fields[2], fields[3], remake});
    } else if (known->remakeAuthor.empty()) {
      known->remakeAuthor = remake;
    }
  }
  return pieces;
}

// The people of this project, under their stage names.
struct Credit {
  const char* role;
  const char* name;
};
constexpr Credit kPeople[] = {
    {"direction and design", "Mirela Kastwood"},
    {"sound engine", "Tobin Valleroy"},
    {"playback and playlist", "Ines Marlow-Quist"},
    {"desktop and windows", "Osk Lindqvale"},
    {"drawing and artwork", "Pia Sorrentine"},
    {"music and remakes", "Jules Arkwright"},
    {"testing", "Noor Haldane"},
};
constexpr const char* kLibraries[] = {"cairo and pixman",
                                      "FreeType and fontconfig",
                                      "libopenmpt",
                                      "libsndfile and mpg123",
                                      "libsoxr",
                                      "SDL2",
                                      "FFTW",
                                      "Xlib"};

class CreditsWriter {
 public:
  explicit CreditsWriter(Bitmap& page) : paint_(page) {}

  void Space(double pixels) { y_ += pixels; }

  void Line(const std::string& text, double size, bool bold, Rgb colour, double alpha = 1.0) {
    cairo_t* cr = *paint_;
    SelectFont(cr, "DejaVu Sans", bold, size);
    double w = TextWidth(cr, text);
    y_ += size + 3;
    cairo_move_to(cr, std::round((kCreditsWidth - w) / 2), std::round(y_));
    SetColour(cr, colour, alpha);
    cairo_show_text(cr, text.c_str());
  }

  void Heading(const std::string& text) {
    Space(26);
    Line(text, 11, true, kYellow);
    cairo_t* cr = *paint_;
    y_ += 6;
    cairo_pattern_t* rule = cairo_pattern_create_linear(97, 0, 257, 0);
    cairo_pattern_add_color_stop_rgba(rule, 0, kPink.r, kPink.g, kPink.b, 0);
    cairo_pattern_add_color_stop_rgba(rule, 0.5, kPink.r, kPink.g, kPink.b, 0.7);
    cairo_pattern_add_color_stop_rgba(rule, 1, kPink.r, kPink.g, kPink.b, 0);
    cairo_set_source(cr, rule);
    cairo_rectangle(cr, 97, std::round(y_), 160, 1);
    cairo_fill(cr);
    cairo_pattern_destroy(rule);
    Space(6);
  }

  // A picture `width` x `height` logical pixels, centred.
  void Picture(const Bitmap& picture, int width, int height) {
    DrawPicture(*paint_, picture, (kCreditsWidth - width) / 2, std::round(y_));
    y_ += height;
  }

  double y() const { return y_; }

 private:
  Paint paint_;
  double y_ = 0;
};

const Rgb kSoftWhite{1, 0.93, 0.98};
const Rgb kDimPink = FromBytes(205, 130, 170);

// Lays the credits out from `top`; returns where they end.
double WriteCredits(Bitmap& page, const std::vector<Piece>& pieces, double top, double sectionGap) {
  CreditsWriter w(page);
  w.Space(top);
  w.Picture(ProductLettering(179, true), 179, 30);
  w.Line("a Quonley production", 9, false, kDimPink);
  w.Space(sectionGap);
  w.Heading("THE MUSIC");
  w.Line("every tune as its original module", 9, false, kDimPink);
  w.Line("and as a remake", 9, false, kDimPink);
  for (const Piece& piece : pieces) {
    w.Space(12);
    w.Line(piece.title, 11, true, kSoftWhite);
    w.Line("composed by " + piece.author, 9, false, kPink);
    if (!piece.remakeAuthor.empty()) {
      w.Line("remake by " + piece.remakeAuthor, 9, false, kDimPink);
    }
  }
  w.Space(sectionGap);
  w.Heading("THE PEOPLE");
  for (const Credit& c : kPeople) {
    w.Space(8);
    w.Line(c.role, 9, false, kDimPink);
    w.Line(c.name, 11, true, kSoftWhite);
  }
  w.Space(sectionGap);
  w.Heading("BUILT WITH");
  for (const char* lib : kLibraries) {
    w.Line(lib, 9, false, kPink);
  }
  w.Space(sectionGap);
  w.Heading("THANK YOU");
  w.Line("for listening", 11, true, kSoftWhite);
  w.Line("the loop begins again", 9, false, kDimPink);
  return w.y();
}

// Transparent except for the text, so the panel's recess shows through; the
// same distance of empty ground above the first line and below the last, so
// the loop closes without a seam.
Bitmap Credits(const std::string& playlistPath) {
  const std::vector<Piece> pieces = ReadPieces(playlistPath);
  // Laid out once only to measure: the lines need no room to be counted.
  Bitmap measure(1, 1);
  double used = WriteCredits(measure, pieces, 0, 0);
  // What is left becomes the gaps between the four sections and the seam of
  // the loop (the space below the last line plus the space above the first),
  // all of one size. The first lines show as soon as the window opens.
  double gap = std::clamp((kCreditsHeight - used) / 5, 0.0, 400.0);
  double top = std::min(36.0, gap / 2);
  Bitmap page = Canvas(kCreditsWidth, kCreditsHeight);
  WriteCredits(page, pieces, top, gap);
  return page;
}

Bitmap Panel() {
  Bitmap panel = Canvas(kWidth, kHeight);
  Bitmap shape = Canvas(kWidth, kHeight);
  {
    Paint p(shape);
    RoundedRect(*p, 0, 0, kWidth, kHeight, 16);
    cairo_set_source_rgb(*p, 1, 1, 1);
    cairo_fill(*p);
  }
  {
    Paint p(panel);
    PaintLacquer(*p, 0, kHeight, 100, 30, 300);
  }
  KeepInside(panel, shape);
  // Bevel.
  Over(panel, EdgeLight(shape, 1, 1, {1, 0.93, 0.97}, 0.5));
  Over(panel, EdgeLight(shape, -1, -1, {0, 0, 0}, 0.8));

  Paint p(panel);
  // Title.
  SelectFont(*p, "DejaVu Sans", true, 11);
  cairo_move_to(*p, 14, 17);
  SetColour(*p, kPink);
  cairo_show_text(*p, "moxvale #");
  SetColour(*p, kYellow);
  cairo_show_text(*p, "2");
  SelectFont(*p, "DejaVu Sans", false, 9.5);
  SetColour(*p, {1, 0.9, 0.96}, 0.55);
  cairo_show_text(*p, "   credits");
  // The credits' recess.
  RoundedRect(*p, 6.5, 22.5, 359, 232, 6);
  SetColour(*p, FromBytes(9, 7, 11));
  cairo_fill_preserve(*p);
  SetColour(*p, {0, 0, 0}, 0.9);
  cairo_set_line_width(*p, 1);
  cairo_stroke(*p);
  RoundedRect(*p, 6.5, 23.5, 359, 232, 6);
  SetColour(*p, {1, 0.9, 0.95}, 0.12);
  cairo_stroke(*p);
  // Inner shadow along the top of the recess.
  cairo_save(*p);
  RoundedRect(*p, 7, 23, 358, 231, 6);
  cairo_clip(*p);
  LinearSource(*p, 0, 23, 0, 33, {0, 0, 0}, 0.7, {0, 0, 0}, 0);
  cairo_paint(*p);
  cairo_restore(*p);
  // The close glyph's seat.
  RoundedRect(*p, 352.5, 3.5, 15, 12, 4);
  SetColour(*p, {0, 0, 0}, 0.45);
  cairo_fill_preserve(*p);
  SetColour(*p, {1, 0.9, 0.95}, 0.12);
  cairo_stroke(*p);
  // A level meter down the right edge.
  for (int i = 0; i < 22; ++i) {
    double y = 244 - i * 10;
    Rgb c = i < 12 ? kPink : i < 19 ? kYellow : kRed;
    double lit = i < 15 ? 0.7 - 0.02 * i : 0.16;
    RoundedRect(*p, 375, y, 14, 6, 1.5);
    SetColour(*p, c, lit);
    cairo_fill(*p);
  }
  // Footer.
  SelectFont(*p, "DejaVu Sans", false, 8.5);
  SetColour(*p, {1, 0.9, 0.96}, 0.5);
  cairo_move_to(*p, 14, 266);
  cairo_show_text(*p, "\xC2\xA9 2026 Quonley  \xC2\xB7  every sound and picture made by our own code");
  return panel;
}

}  // namespace

void PaintAbout(Artwork& art, const std::string& playlistPath) {
  art.images["A_ABOUT.BMP"] = Panel();
  art.images["A_CLOSE.BMP"] =
      FromPixelArt({"##...##", ".##.##.", "..###..", ".##.##.", "##...##"}, Pixel(FromBytes(255, 214, 250)));
  art.images["A_CONTENT.BMP"] = Credits(playlistPath);
}

}  // namespace moxvale::artwork
