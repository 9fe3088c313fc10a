// moxvale_collection_overview: one picture of the whole demo collection, a
// row per piece in playlist order with its waveform and its spectrogram, for
// looking over the collection at a glance.
//   moxvale_collection_overview <collection folder> <png file>
#include <cairo.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio_tools.h"
#include "collection.h"

namespace {

using namespace moxvale::collection;

constexpr int kLabelWidth = 300;
constexpr int kPlotWidth = 1400;
constexpr int kWaveHeight = 48;
constexpr int kSpectrumHeight = 96;
constexpr int kRowHeight = kWaveHeight + kSpectrumHeight + 12;
constexpr int kFftSize = 2048;

// Picks the decoder by extension alone. ".mp3" goes to ReadAudio, which sets rate; any other file
// is read whole as module bytes and rendered at a fixed 44100 Hz. Either way the result is
// interleaved stereo, two floats a frame, as DrawPiece expects.
std::vector<float> Decode(const std::filesystem::path& path, int& rate) {
  const std::string ext = path.extension().string();
  if (ext == ".mp3")
    return ReadAudio(path, rate);
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  rate = 44100;
  return RenderModuleFile(bytes, rate).stereo;
}

// Magma-like colour for a level from 0 (quiet) to 1 (loud).
void Heat(double v, double& r, double& g, double& b) {
  v = std::clamp(v, 0.0, 1.0);
  r = std::min(1.0, v * 1.6);
  g = std::clamp(v * 1.6 - 0.6, 0.0, 1.0);
  b = std::clamp(0.5 - std::abs(v - 0.3) * 1.5, 0.0, 1.0) + std::clamp(v * 2.0 - 1.6, 0.0, 1.0);
}

// Draws one row starting at pixel top. The label and length go in the left margin, then a mono
// waveform band, then a spectrogram band 4 pixels below it.
void DrawPiece(cairo_t* cr, int top, const std::string& label, const std::vector<float>& stereo, int rate) {
  cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
  cairo_move_to(cr, 8, top + 20);
  cairo_show_text(cr, label.c_str());
  const size_t frames = stereo.size() / 2;
  char length[64];
  // Length in seconds from frame count and rate, e.g. 1,323,000 frames at 44100 Hz prints "30.0
  // s".
  std::snprintf(length, sizeof length, "%.1f s", static_cast<double>(frames) / rate);
  cairo_move_to(cr, 8, top + 40);
  cairo_show_text(cr, length);
  // Waveform: the extremes of each column.
  const int middle = top + kWaveHeight / 2;
  cairo_set_source_rgb(cr, 0.4, 0.8, 1.0);
  for (int x = 0; x < kPlotWidth; ++x) {
    // Column x covers frames [from, to). The end is at least from + 1, so a piece shorter than
    // 1400 frames still reads one frame for most columns.
    const size_t from = frames * static_cast<size_t>(x) / kPlotWidth;
    const size_t to = std::max(from + 1, frames * static_cast<size_t>(x + 1) / kPlotWidth);
    // Starting both at zero keeps the zero line inside every bar, so silence still draws a 1-pixel
    // line.
    float low = 0.0F, high = 0.0F;
    for (size_t i = from; i < to && i < frames; ++i) {
      const float v = 0.5F * (stereo[2 * i] + stereo[2 * i + 1]);
      low = std::min(low, v);
      high = std::max(high, v);
    }
    // An amplitude of 1 reaches kWaveHeight / 2 = 24 pixels from the middle. All 1400 rectangles
    // are filled by the single cairo_fill after the loop.
    cairo_rectangle(cr, kLabelWidth + x, middle - high * kWaveHeight / 2, 1,
                    std::max(1.0F, (high - low) * kWaveHeight / 2));
  }
  cairo_fill(cr);
  // Spectrogram: one Hann-windowed FFT per column, log frequency 40 Hz..16 kHz.
  std::vector<float> in(kFftSize);
  std::vector<fftwf_complex> out(kFftSize / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(kFftSize, in.data(), out.data(), FFTW_ESTIMATE);
  const int spectrumTop = top + kWaveHeight + 4;
  for (int x = 0; x < kPlotWidth; ++x) {
    // The window starts at this column's first frame and reads 2048 frames onward; frames past the
    // end count as zero.
    const size_t center = frames * static_cast<size_t>(x) / kPlotWidth;
    for (int i = 0; i < kFftSize; ++i) {
      const size_t at = center + static_cast<size_t>(i);
      const float v = at < frames ? 0.5F * (stereo[2 * at] + stereo[2 * at + 1]) : 0.0F;
      in[static_cast<size_t>(i)] =
          v * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFftSize));
    }
    fftwf_execute(plan);
    for (int y = 0; y < kSpectrumHeight; ++y) {
      // Rows map exponentially: y = 0 is 40 Hz, y = 48 is 800 Hz, and the top row, y = 95, is just
      // over 15 kHz.
      const double hz = 40.0 * std::pow(400.0, static_cast<double>(y) / kSpectrumHeight);
      // Takes the bin at or below the frequency; at 44100 Hz, 800 Hz gives bin 37. Frequencies
      // above half the rate are clamped to the last bin.
      const size_t bin = std::min(static_cast<size_t>(hz * kFftSize / rate), out.size() - 1);
      const double power = out[bin][0] * out[bin][0] + out[bin][1] * out[bin][1];
      // Power is unnormalised, and the 1e-12 floor keeps silence at -120 dB instead of taking the
      // log of zero.
      const double db = 10.0 * std::log10(power + 1e-12);
      double r, g, b;
      // Maps -35 dB to 0 and +50 dB to 1; anything outside that range is clamped in Heat.
      Heat((db + 35.0) / 85.0, r, g, b);
      cairo_set_source_rgb(cr, r, g, b);
      cairo_rectangle(cr, kLabelWidth + x, spectrumTop + kSpectrumHeight - 1 - y, 1, 1);
      cairo_fill(cr);
    }
  }
  fftwf_destroy_plan(plan);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <collection folder> <png file>\n", argv[0]);
    return 2;
  }
  try {
    const auto& pieces = CollectionPieces();
    // Two rows per piece: remakes first, then originals.
    const int rows = static_cast<int>(pieces.size()) * 2;
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kLabelWidth + kPlotWidth, rows * kRowHeight),
        cairo_surface_destroy);
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(surface.get()), cairo_destroy);
    cairo_set_source_rgb(cr.get(), 0.08, 0.08, 0.1);
    cairo_paint(cr.get());
    cairo_set_font_size(cr.get(), 13);
    for (int row = 0; row < rows; ++row) {
      // row % 15 picks the piece and its 1-based number. The first 15 rows use RemakePath and the
      // rest use OriginalPath.
      const PieceBrief& piece = pieces[static_cast<size_t>(row % 15)];
      const int number = row % 15 + 1;
      std::string path = row < 15 ? RemakePath(piece, number) : OriginalPath(piece, number);
      // The label keeps the backslash form; only the copy used on disk gets forward slashes.
      const std::string label = path;
      std::replace(path.begin(), path.end(), '\\', '/');
      int rate = 44100;
      const std::vector<float> audio = Decode(std::filesystem::path(argv[1]) / path, rate);
      // The shown label drops everything up to the first backslash. With no backslash, find gives
      // npos, npos + 1 wraps to 0, and the whole path shows. Each row sits kRowHeight = 156 pixels
      // below the last, 4 pixels in.
      DrawPiece(cr.get(), row * kRowHeight + 4, label.substr(label.find('\\') + 1), audio, rate);
    }
    // Any failure, here or thrown while decoding, reaches the catch and exits with 1; a wrong
    // argument count exits earlier with 2.
    if (cairo_surface_write_to_png(surface.get(), argv[2]) != CAIRO_STATUS_SUCCESS) {
      throw std::runtime_error("cannot write the picture");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "moxvale_collection_overview: %s\n", e.what());
    return 1;
  }
  return 0;
}
