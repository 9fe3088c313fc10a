// moxvale_collection_report: measures a set of pieces the way one listens for
// what a tracker piece is made of, so the demo collection can be set side by
// side with real module music.
//   moxvale_collection_report [--ours] <folder or file>...
// A folder is searched (not recursively, but Originals/ and Remakes/ inside it
// are) for modules and audio files. With --ours, the facts that only the
// composer knows (the lead's range, the progressions) are added from the
// pieces' scores, and each remake is compared with its own original.
//
// Per piece it prints: the level of the last 10 ms before silence, the
// stereo side/mid ratio, expressive effects per second and their kinds, drum
// streams, seconds of sample material, how much a sample's spectrum moves
// within a note, distinct section textures, the energy share under 150 Hz,
// the spectral centroid, the first four bars against the whole, the spread
// and arc of 8-bar loudness, and strong pitch classes per frame. Then, for
// the whole set, the medians, how far the closest two pieces are apart, and
// how alike their arrangement arcs are.
#include <ebur128.h>
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <numbers>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audio_tools.h"
#include "collection.h"
#include "composer.h"
#include "pieces.h"

namespace {

namespace fs = std::filesystem;
using namespace moxvale::collection;

// Sample rate every measurement assumes. Audio files at any other rate are rejected in Measure,
// and modules are rendered at this rate.
constexpr int kRate = 44100;

// Takes its argument by value so sorting leaves the caller's vector alone. An empty input gives
// NaN, and an even count averages the two middle values: {4, 1, 3, 2} sorts to 1 2 3 4 and gives
// 2.5.
double Median(std::vector<double> v) {
  if (v.empty())
    return std::nan("");
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Power ratio to decibels, floored at 1e-12 so that zero power reads -120 dB instead of minus
// infinity.
double Db(double power) {
  return 10.0 * std::log10(std::max(power, 1e-12));
}

// ------------------------------------------------------------ sample headers

struct SampleInfo {
  std::vector<float> data;  // -1..1
  double rate = 8363.0;     // frames a second at the reference note
  // Loop points in frames; a loopEnd of 0 means the sample does not loop.
  int loopStart = 0, loopEnd = 0;
  // A loop of two frames or fewer counts as no loop, so a sample plays once and ends.
  bool Loops() const { return loopEnd > loopStart + 2; }
};

// Little-endian and big-endian reader over a borrowed byte vector. Any read past the end yields 0
// instead of failing, so a truncated or malformed header just produces zero fields. The vector
// must outlive the reader, because only a reference is kept.
class Bytes {
 public:
  explicit Bytes(const std::vector<uint8_t>& b) : b_(b) {}
  size_t Size() const { return b_.size(); }
  int U8(size_t at) const { return at < b_.size() ? b_[at] : 0; }
  int S8(size_t at) const { return static_cast<int8_t>(U8(at)); }
  // Little-endian: bytes 0x34 0x12 read as 0x1234.
  uint32_t U16(size_t at) const { return static_cast<uint32_t>(U8(at) | U8(at + 1) << 8); }
  // Big-endian form, used for the MOD header fields.
  uint32_t U16Be(size_t at) const { return static_cast<uint32_t>(U8(at) << 8 | U8(at + 1)); }
  // Two little-endian halves, the higher one shifted up by 16 bits.
  uint32_t U32(size_t at) const { return U16(at) | U16(at + 2) << 16; }

 private:
  const std::vector<uint8_t>& b_;
};

// Reads 8- or 16-bit sample frames from `at`; `unsignedData` for S3M's
// unsigned samples, `delta` for XM's delta coding.
std::vector<float> Frames(const Bytes& b, size_t at, size_t count, bool sixteen, bool unsignedData,
                          bool delta) {
  // Stops early at the end of the buffer, so a truncated file yields a shorter sample instead of
  // an error.
  std::vector<float> out;
  out.reserve(count);
  int previous = 0;
  for (size_t i = 0; i < count; ++i) {
    int v;
    if (sixteen) {
      const size_t p = at + 2 * i;
      // Both bytes of the 16-bit frame must lie inside the buffer.
      if (p + 1 >= b.Size())
        break;
      v = static_cast<int16_t>(b.U16(p));
      // Unsigned 16-bit data is centred on 32768, so 0x8000 becomes 0.
      if (unsignedData)
        v = static_cast<int>(b.U16(p)) - 32768;
      if (delta)
        v = previous = static_cast<int16_t>(previous + v);
      out.push_back(static_cast<float>(v) / 32768.0F);
    } else {
      if (at + i >= b.Size())
        break;
      // Unsigned 8-bit data is centred on 128.
      v = unsignedData ? b.U8(at + i) - 128 : b.S8(at + i);
      if (delta)
        v = previous = static_cast<int8_t>(previous + v);
      // Scaled so that -128 maps to -1.0 and 127 to just under 1.
      out.push_back(static_cast<float>(v) / 128.0F);
    }
  }
  return out;
}

std::vector<SampleInfo> ModSamples(const Bytes& b) {
  // The pattern count is one more than the highest entry in the 128-entry order table at byte 952.
  int patterns = 0;
  for (int i = 0; i < 128; ++i)
    patterns = std::max(patterns, b.U8(952 + static_cast<size_t>(i)) + 1);
  // Sample data starts after the 1084-byte header and all patterns, at 1024 bytes each, and runs
  // through the samples in header order.
  size_t at = 1084 + static_cast<size_t>(patterns) * 1024;
  std::vector<SampleInfo> out;
  for (int i = 0; i < 31; ++i) {
    // 31 sample headers, 30 bytes each, starting at byte 20.
    const size_t h = 20 + 30 * static_cast<size_t>(i);
    // Length and loop fields are stored in 16-bit words, hence the doubling to get frames.
    const size_t length = 2 * b.U16Be(h + 22);
    SampleInfo s;
    s.rate = 8287.0;
    s.loopStart = static_cast<int>(2 * b.U16Be(h + 26));
    const int loopLength = static_cast<int>(2 * b.U16Be(h + 28));
    // A loop length of 2 frames or fewer marks no loop.
    s.loopEnd = loopLength > 2 ? s.loopStart + loopLength : 0;
    s.data = Frames(b, at, length, false, false, false);
    // The offset advances even past empty samples. Those are then left out, so an output index
    // does not equal the instrument number.
    at += length;
    if (length > 0)
      out.push_back(std::move(s));
  }
  return out;
}

std::vector<SampleInfo> S3mSamples(const Bytes& b) {
  // The order count and instrument count are used to find the parapointer table that follows the
  // order list at 0x60.
  const size_t orders = b.U16(0x20), count = b.U16(0x22);
  // A file-format value of 2 marks unsigned sample data for the whole file.
  const bool unsignedData = b.U16(0x2A) == 2;
  std::vector<SampleInfo> out;
  for (size_t i = 0; i < count; ++i) {
    // Parapointers count 16-byte paragraphs.
    const size_t h = 16 * static_cast<size_t>(b.U16(0x60 + orders + 2 * i));
    // Only headers of type 1 hold a sample; every other header is skipped.
    if (b.U8(h) != 1)
      continue;
    // The data pointer is a 24-bit paragraph number: its high byte sits at 0x0D and its low word
    // at 0x0E.
    const size_t data = 16 * ((static_cast<size_t>(b.U8(h + 0x0D)) << 16) | b.U16(h + 0x0E));
    const int flags = b.U8(h + 0x1F);
    SampleInfo s;
    s.rate = b.U32(h + 0x20);
    // Flag bit 1 enables the loop, and bit 4 (tested below) marks 16-bit data.
    if (flags & 1) {
      s.loopStart = static_cast<int>(b.U32(h + 0x14));
      s.loopEnd = static_cast<int>(b.U32(h + 0x18));
    }
    s.data = Frames(b, data, b.U32(h + 0x10), (flags & 4) != 0, unsignedData, false);
    if (!s.data.empty())
      out.push_back(std::move(s));
  }
  return out;
}

std::vector<SampleInfo> XmSamples(const Bytes& b) {
  // The header-size field at 60 counts from offset 60 itself, so this lands on the first pattern
  // header.
  size_t at = 60 + b.U32(60);
  const int patterns = static_cast<int>(b.U16(70)), instruments = static_cast<int>(b.U16(72));
  for (int p = 0; p < patterns; ++p)
    at += b.U32(at) + b.U16(at + 7);
  std::vector<SampleInfo> out;
  // Stops at the buffer's end as well, since a bad size field could otherwise walk far past the
  // data.
  for (int i = 0; i < instruments && at < b.Size(); ++i) {
    const size_t size = b.U32(at);
    const int samples = static_cast<int>(b.U16(at + 27));
    // The sample-header size is only read when the instrument has samples; the fallback of 40 is
    // never used to step.
    const size_t headerSize = samples > 0 ? b.U32(at + 29) : 40;
    // All sample headers of an instrument come first, then all their data back to back, so the
    // data offset starts after the last header.
    size_t h = at + size;
    std::vector<size_t> headers;
    for (int s = 0; s < samples; ++s, h += headerSize)
      headers.push_back(h);
    size_t data = h;
    for (size_t header : headers) {
      const int type = b.U8(header + 14);
      const bool sixteen = (type & 0x10) != 0;
      const size_t bytes = b.U32(header);
      SampleInfo s;
      // Relative note in semitones plus finetune in 1/128 semitone, around 8363 Hz. A relative
      // note of 12 with finetune 0 gives 16726.
      s.rate = 8363.0 * std::pow(2.0, (b.S8(header + 16) + b.S8(header + 13) / 128.0) / 12.0);
      // The low two type bits select a loop kind; any nonzero value counts as looping.
      if (type & 3) {
        // Loop fields are stored in bytes, so 16-bit samples halve them to frames.
        s.loopStart = static_cast<int>(b.U32(header + 4) / (sixteen ? 2 : 1));
        s.loopEnd = s.loopStart + static_cast<int>(b.U32(header + 8) / (sixteen ? 2 : 1));
      }
      s.data = Frames(b, data, sixteen ? bytes / 2 : bytes, sixteen, false, true);
      data += bytes;
      if (!s.data.empty())
        out.push_back(std::move(s));
    }
    // The next instrument header follows this instrument's last sample data.
    at = data;
  }
  return out;
}

std::vector<SampleInfo> ItSamples(const Bytes& b) {
  const size_t orders = b.U16(0x20), instruments = b.U16(0x22), count = b.U16(0x24);
  std::vector<SampleInfo> out;
  for (size_t i = 0; i < count; ++i) {
    // Sample offsets follow the 0xC0-byte header, the order list and the 4-byte instrument
    // offsets.
    const size_t h = b.U32(0xC0 + orders + 4 * instruments + 4 * i);
    const int flags = b.U8(h + 0x12);
    SampleInfo s;
    s.rate = b.U32(h + 0x3C);
    // Flag bit 16 enables the loop, bit 1 marks that sample data is present, and bit 2 marks
    // 16-bit data.
    if (flags & 16) {
      s.loopStart = static_cast<int>(b.U32(h + 0x34));
      s.loopEnd = static_cast<int>(b.U32(h + 0x38));
    }
    const size_t length = b.U32(h + 0x30);
    if ((flags & 1) == 0 || length == 0)
      continue;
    if (flags & 8) {  // compressed: its length counts, its sound is not read
      s.data.assign(length, 0.0F);
    } else {
      // Bit 0 of the convert byte at 0x2E set means signed data, so a clear bit asks Frames for
      // unsigned.
      s.data = Frames(b, b.U32(h + 0x48), length, (flags & 2) != 0, (b.U8(h + 0x2E) & 1) == 0, false);
    }
    out.push_back(std::move(s));
  }
  return out;
}

// ------------------------------------------------------------ spectra

class Fft {
 public:
  // Builds a real-to-complex FFTW plan bound to the object's own buffers and a periodic Hann
  // window of the same length. Copying is deleted because the plan points into those buffers and
  // is destroyed once, in the destructor.
  explicit Fft(int size)
      : size_(size), in_(static_cast<size_t>(size)), out_(static_cast<size_t>(size / 2 + 1)) {
    plan_ = fftwf_plan_dft_r2c_1d(size, in_.data(), out_.data(), FFTW_ESTIMATE);
    for (int i = 0; i < size; ++i)
      window_.push_back(static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / size)));
  }
  ~Fft() { fftwf_destroy_plan(plan_); }
  Fft(const Fft&) = delete;
  Fft& operator=(const Fft&) = delete;
  int Size() const { return size_; }
  // Power spectrum of `size` frames of mono from `frames`.
  const std::vector<double>& Power(const float* frames) {
    for (int i = 0; i < size_; ++i)
      in_[static_cast<size_t>(i)] = frames[i] * window_[static_cast<size_t>(i)];
    fftwf_execute(plan_);
    power_.resize(out_.size());
    for (size_t k = 0; k < out_.size(); ++k)
      power_[k] = static_cast<double>(out_[k][0]) * out_[k][0] + static_cast<double>(out_[k][1]) * out_[k][1];
    return power_;
  }

 private:
  int size_;
  std::vector<float> in_;
  std::vector<fftwf_complex> out_;
  std::vector<float> window_;
  std::vector<double> power_;
  fftwf_plan plan_;
};

// How far a sample's spectrum at 0.4 s into a note lies from its spectrum
// just after the attack: 1 - the cosine similarity of the two magnitude
// spectra. A single-period loop stays near 0.
double SpectralChange(const SampleInfo& s, Fft& fft) {
  const size_t n = static_cast<size_t>(fft.Size());
  // 0.4 s at the sample's own rate: at 8363 Hz this is 3345 frames.
  const size_t late = static_cast<size_t>(0.4 * s.rate);
  // A one-shot sample too short to reach the late window cannot be measured and gives NaN, which
  // AnalyseModule leaves out of the median.
  if (!s.Loops() && s.data.size() < late + n)
    return std::nan("");
  std::vector<float> played;
  // Renders the sample as a held note, jumping back to loopStart at loopEnd. Frames past the
  // stored data read as silence.
  for (size_t i = 0; played.size() < late + n; ++i) {
    if (s.Loops() && i >= static_cast<size_t>(s.loopEnd))
      i = static_cast<size_t>(s.loopStart);
    played.push_back(i < s.data.size() ? s.data[i] : 0.0F);
  }
  // The early window starts 30 ms in, past most of the attack.
  const size_t early = static_cast<size_t>(0.03 * s.rate);
  // Copied, because the second Power call overwrites the buffer the first one returned.
  std::vector<double> a = fft.Power(played.data() + early);
  const std::vector<double>& b = fft.Power(played.data() + late);
  double ab = 0, aa = 0, bb = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    const double x = std::sqrt(a[k]), y = std::sqrt(b[k]);
    ab += x * y, aa += x * x, bb += y * y;
  }
  // If either window is silent, the similarity is undefined and NaN is returned.
  return aa > 0 && bb > 0 ? 1.0 - ab / std::sqrt(aa * bb) : std::nan("");
}

// ------------------------------------------------------------ one piece

struct Figures {
  std::string name;
  // True when the figures came from a module file, which decides the table it is printed in.
  bool module = false;
  double seconds = 0;
  double endingDb = 0;     // RMS of the last 10 ms before silence
  double sideMidDb = 0;    // side energy against mid energy
  double effectsPerS = 0;  // expressive effects a second
  int effectKinds = 0;
  // Comma-separated names of the kinds counted in effectKinds.
  std::string kinds;
  int drumStreams = 0;         // drum samples played (few notes, no loop)
  double materialS = 0;        // seconds of sample data at reference rates
  double noteChange = 0;       // median SpectralChange of the tonal samples
  int sectionTypes = 0;        // distinct sets of instruments a pattern plays
  double lowShare = 0;         // energy under 150 Hz
  double centroidHz = 0;       // power-weighted
  double openingLu = 0;        // first four bars against the whole
  double spreadLu = 0;         // standard deviation of 8-bar loudness
  std::vector<double> arc;     // 8-bar loudness at 16 points of the piece
  double pitchClasses = 0;     // strong pitch classes a frame, median
  std::vector<double> chroma;  // mean of the frames' normalised chroma
};

// Integrated loudness of a frame range, with a fresh meter per call. The end is clamped to the
// data. An empty range, a non-finite result or anything quieter than -70 LUFS all read as -70.
double LoudnessOf(const std::vector<float>& stereo, size_t from, size_t to) {
  ebur128_state* st = ebur128_init(2, kRate, EBUR128_MODE_I);
  to = std::min(to, stereo.size() / 2);
  if (to > from)
    ebur128_add_frames_float(st, stereo.data() + 2 * from, to - from);
  double lufs = -70;
  ebur128_loudness_global(st, &lufs);
  ebur128_destroy(&st);
  return std::isfinite(lufs) ? std::max(lufs, -70.0) : -70.0;
}

void AnalyseAudio(const std::vector<float>& stereo, double barSeconds, Figures& f) {
  const size_t frames = stereo.size() / 2;
  f.seconds = static_cast<double>(frames) / kRate;
  // Ending: the last frame above -80 dBFS, and the 10 ms before it.
  size_t last = frames;
  // Walks back while both channels stay below 1e-4, about -80 dBFS.
  while (last > 0 && std::max(std::abs(stereo[2 * last - 2]), std::abs(stereo[2 * last - 1])) < 1e-4F)
    --last;
  // 10 ms is 441 frames at 44.1 kHz.
  const size_t tail = kRate / 100;
  double tailPower = 0;
  for (size_t i = last > tail ? last - tail : 0; i < last; ++i)
    tailPower += 0.5 * (stereo[2 * i] * stereo[2 * i] + stereo[2 * i + 1] * stereo[2 * i + 1]);
  // Divides by the full 441 frames even when fewer sound frames exist, so a very short piece reads
  // quieter.
  f.endingDb = Db(tailPower / static_cast<double>(tail));
  double side = 0, mid = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double m = 0.5 * (stereo[2 * i] + stereo[2 * i + 1]), s = 0.5 * (stereo[2 * i] - stereo[2 * i + 1]);
    mid += m * m, side += s * s;
  }
  // Pure mono has zero side energy and reads -120 dB through Db's floor.
  f.sideMidDb = Db(side / std::max(mid, 1e-12));

  // Spectrum: low share and centroid from every frame; chroma from peaks.
  Fft fft(8192);
  std::vector<float> mono(frames);
  for (size_t i = 0; i < frames; ++i)
    mono[i] = 0.5F * (stereo[2 * i] + stereo[2 * i + 1]);
  // About 5.38 Hz per bin for an 8192-point FFT.
  const double binHz = static_cast<double>(kRate) / fft.Size();
  double low = 0, total = 0, weighted = 0;
  std::vector<double> counts;
  f.chroma.assign(12, 0.0);
  // Windows step by 0.1 s, so consecutive 8192-frame windows overlap heavily.
  const size_t hop = kRate / 10;
  // Audio shorter than one window gives no frames: lowShare and centroid stay 0 and pitchClasses
  // becomes NaN.
  for (size_t at = 0; at + static_cast<size_t>(fft.Size()) <= frames; at += hop) {
    const std::vector<double>& p = fft.Power(mono.data() + at);
    double frameMax = 0;
    // Bin 0 (DC) is left out of every sum.
    for (size_t k = 1; k < p.size(); ++k) {
      const double hz = static_cast<double>(k) * binHz;
      total += p[k], weighted += p[k] * hz;
      if (hz < 150)
        low += p[k];
      frameMax = std::max(frameMax, p[k]);
    }
    // Peaks within 40 dB of the frame's loudest, from 60 Hz to 2 kHz, folded into pitch classes.
    std::array<double, 12> pc{};
    for (size_t k = 2; k + 1 < p.size() && static_cast<double>(k) * binHz < 2000; ++k) {
      const double hz = static_cast<double>(k) * binHz;
      // Keeps only local maxima above 60 Hz whose power is at least 1e-4 of the frame's peak, i.e.
      // within 40 dB.
      if (hz < 60 || p[k] < frameMax * 1e-4 || p[k] < p[k - 1] || p[k] < p[k + 1])
        continue;
      // Frequency to MIDI note number: 440 Hz gives 69, and 261.6 Hz gives about 60.
      const double midi = 69 + 12 * std::log2(hz / 440.0);
      const int rounded = static_cast<int>(std::lround(midi));
      // Peaks more than 0.3 semitone from an equal-tempered pitch are treated as not tonal.
      if (std::abs(midi - rounded) > 0.3)
        continue;
      // The double modulo keeps the class index within 0..11.
      pc[static_cast<size_t>(((rounded % 12) + 12) % 12)] += std::sqrt(p[k]);
    }
    const double strongest = *std::max_element(pc.begin(), pc.end());
    // Near-silent frames and frames without a usable peak add nothing to chroma or counts.
    if (frameMax < 1e-3 || strongest <= 0)
      continue;
    int strong = 0;
    for (size_t c = 0; c < 12; ++c) {
      // A class is strong when its summed amplitude reaches 35% of the strongest class.
      strong += pc[c] >= 0.35 * strongest ? 1 : 0;
      // Each frame's chroma is scaled to its strongest class before being summed, so loud frames
      // do not dominate ChromaMatch.
      f.chroma[c] += pc[c] / strongest;
    }
    counts.push_back(strong);
  }
  f.lowShare = total > 0 ? low / total : 0;
  f.centroidHz = total > 0 ? weighted / total : 0;
  f.pitchClasses = Median(counts);

  // Loudness: whole, first four bars, 8-bar windows.
  const double whole = LoudnessOf(stereo, 0, frames);
  // barSeconds 2.0 gives 88200 frames a bar.
  const size_t bar = static_cast<size_t>(barSeconds * kRate);
  size_t start = 0;  // the opening counts from the first sound
  while (start < frames && std::abs(stereo[2 * start]) + std::abs(stereo[2 * start + 1]) < 1e-4F)
    ++start;
  // Negative values mean the first four bars are quieter than the whole: -3 means 3 LU below.
  f.openingLu = LoudnessOf(stereo, start, start + 4 * bar) - whole;
  std::vector<double> sections;
  // Only whole 8-bar windows count; a trailing partial window is dropped.
  for (size_t at = 0; at + 8 * bar <= frames; at += 8 * bar)
    sections.push_back(LoudnessOf(stereo, at, at + 8 * bar));
  if (sections.size() >= 2) {
    const double mean = std::accumulate(sections.begin(), sections.end(), 0.0) / sections.size();
    double var = 0;
    for (double s : sections)
      var += (s - mean) * (s - mean);
    // Population standard deviation of the window loudnesses.
    f.spreadLu = std::sqrt(var / sections.size());
    for (int i = 0; i < 16; ++i)
      f.arc.push_back(sections[static_cast<size_t>(i) * sections.size() / 16]);
  }
}

// The module's patterns as played: expressive effects, drum streams,
// section textures; and its samples.
void AnalyseModule(const std::vector<uint8_t>& bytes, Figures& f, double& barSeconds) {
  std::ostringstream log;
  // libopenmpt parses the module and writes its messages into log; a load failure throws, ending
  // the run through main's handler.
  openmpt::module mod(bytes, log);
  const std::string type = mod.get_metadata("type");
  const bool letters = type == "s3m" || type == "it";  // effect letters; else ProTracker digits
  // One bar is taken as 16 rows, each of speed ticks lasting 2.5 / tempo seconds. Speed 6 and
  // tempo 125 give 16 × 6 × 2.5 / 125 = 1.92 s. Only the speed and tempo at the start are used.
  barSeconds = 16.0 * mod.get_current_speed() * 2.5 / std::max(1, mod.get_current_tempo());
  const int channels = mod.get_num_channels();
  std::map<std::string, int> kinds;
  int events = 0;
  std::map<int, std::set<int>> notesOf;   // instrument -> notes played
  std::set<std::pair<int, int>> streams;  // channel, instrument
  std::set<std::set<int>> textures;
  // Maps the effect column's first character, then the volume column's, to a gesture kind. Letter
  // effects apply to S3M and IT, and digit-style effects to the other formats. Anything unlisted
  // returns an empty kind and is not counted.
  auto kindOf = [&](const std::string& e, const std::string& vol) -> std::string {
    if (!e.empty()) {
      const char c = e[0];
      if (letters) {
        if (c == 'E' || c == 'F' || c == 'G' || c == 'L')
          return "slide";
        if (c == 'H' || c == 'U' || c == 'K')
          return "vibrato";
        if (c == 'D' || c == 'N')
          return "volume slide";
        if (c == 'R')
          return "tremolo";
        if (c == 'Y' || c == 'P')
          return "pan motion";
      } else {
        if (c == '1' || c == '2' || c == '3' || c == '5')
          return "slide";
        if (c == '4' || c == '6')
          return "vibrato";
        if (c == 'A')
          return "volume slide";
        if (c == '7')
          return "tremolo";
        if (c == 'P')
          return "pan motion";
      }
    }
    if (!vol.empty()) {
      const char c = vol[0];
      if (c == 'c' || c == 'd' || c == 'a' || c == 'b')
        return "volume slide";
      if (c == 'u' || c == 'h')
        return "vibrato";
      if (c == 'g' || c == 'e' || c == 'f')
        return "slide";
      if (c == 'l' || c == 'r')
        return "pan motion";
    }
    return "";
  };
  std::set<int> seenPatterns;
  // Walks the order list, so a pattern played twice is counted twice. Order entries outside the
  // pattern range, such as skip or end markers, are ignored.
  for (int o = 0; o < mod.get_num_orders(); ++o) {
    const int p = mod.get_order_pattern(o);
    if (p < 0 || p >= mod.get_num_patterns())
      continue;
    std::set<int> used;
    for (int r = 0; r < mod.get_pattern_num_rows(p); ++r) {
      for (int c = 0; c < channels; ++c) {
        const int note = mod.get_pattern_row_channel_command(p, r, c, openmpt::module::command_note);
        const int instrument =
            mod.get_pattern_row_channel_command(p, r, c, openmpt::module::command_instrument);
        const std::string e =
            mod.format_pattern_row_channel_command(p, r, c, openmpt::module::command_effect);
        const std::string v =
            mod.format_pattern_row_channel_command(p, r, c, openmpt::module::command_volumeffect);
        const int param = mod.get_pattern_row_channel_command(p, r, c, openmpt::module::command_parameter);
        // libopenmpt formats an empty column as "." or a space, and both are treated as no
        // command.
        std::string k = kindOf(e == "." || e == " " ? "" : e, v == "." || v == " " ? "" : v);
        // A slide of nothing continues one: it counts as the same gesture, not silence.
        if (!k.empty() && (param != 0 || !v.empty())) {
          ++events;
          ++kinds[k];
        }
        // Only real notes (1..119) with an instrument set count towards notes, streams and the
        // pattern's texture.
        if (note > 0 && note < 120 && instrument > 0) {
          notesOf[instrument].insert(note);
          streams.insert({c, instrument});
          used.insert(instrument);
        }
      }
    }
    // Identical instrument sets collapse, since textures is a set of sets.
    textures.insert(used);
    seenPatterns.insert(p);
  }
  // Events per second of playing time, with the duration floored at 1 s.
  f.effectsPerS = events / std::max(1.0, mod.get_duration_seconds());
  for (const auto& [k, n] : kinds) {
    // A kind counts when it is used more than a handful of times.
    if (n >= 8) {
      ++f.effectKinds;
      f.kinds += (f.kinds.empty() ? "" : ",") + k;
    }
  }
  std::set<int> drums;
  // Counts instruments, not channel pairs: one drum sample used on several channels counts once.
  for (const auto& [c, instrument] : streams) {
    // An instrument played on three or fewer distinct notes is taken as a drum.
    if (notesOf[instrument].size() <= 3)
      drums.insert(instrument);
  }
  f.drumStreams = static_cast<int>(drums.size());
  // Textures that share three quarters of their instruments are one type.
  std::vector<std::set<int>> types;
  for (const std::set<int>& t : textures) {
    if (t.empty())
      continue;
    // Grouping is greedy in set order, and each texture joins the first type it matches. {1,2,3,4}
    // against {1,2,3} shares 3 and 4 × 3 ≥ 3 × 4, so they are one type. {1,2,3,4} against {1,2}
    // shares only 2 and forms a new type.
    const bool known = std::any_of(types.begin(), types.end(), [&](const std::set<int>& u) {
      std::vector<int> common;
      std::set_intersection(t.begin(), t.end(), u.begin(), u.end(), std::back_inserter(common));
      return 4 * common.size() >= 3 * std::max(t.size(), u.size());
    });
    if (!known)
      types.push_back(t);
  }
  f.sectionTypes = static_cast<int>(types.size());

  const Bytes b(bytes);
  std::vector<SampleInfo> samples;
  // Any other format reports no samples: materialS stays 0 and noteChange becomes NaN.
  if (type == "mod")
    samples = ModSamples(b);
  else if (type == "s3m")
    samples = S3mSamples(b);
  else if (type == "xm")
    samples = XmSamples(b);
  else if (type == "it")
    samples = ItSamples(b);
  Fft fft(2048);
  std::vector<double> changes;
  for (const SampleInfo& s : samples) {
    // Seconds at the sample's reference rate, e.g. 8363 frames at 8363 Hz is 1 s. The rate is
    // floored at 1000 so a zero rate field cannot blow up the total.
    f.materialS += static_cast<double>(s.data.size()) / std::max(1000.0, s.rate);
    const double c = SpectralChange(s, fft);
    if (std::isfinite(c))
      changes.push_back(c);
  }
  f.noteChange = Median(changes);
}

Figures Measure(const fs::path& path, double remakeBarSeconds) {
  Figures f;
  f.name = path.filename().string();
  // Lower-cased so ".MP3" and ".mp3" are treated alike.
  const std::string ext = [&] {
    std::string e = path.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    return e;
  }();
  std::vector<float> stereo;
  double barSeconds = remakeBarSeconds;
  // These extensions are decoded as audio; any other file is read as a module.
  if (ext == ".mp3" || ext == ".wav" || ext == ".flac" || ext == ".ogg") {
    int rate = 0;
    stereo = ReadAudio(path, rate);
    if (rate != kRate)
      throw std::runtime_error(f.name + ": not at 44.1 kHz");
  } else {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    f.module = true;
    AnalyseModule(bytes, f, barSeconds);
    stereo = RenderModuleFile(bytes, kRate).stereo;
  }
  // Audio without a known tempo, and modules reporting a zero bar, fall back to a 2 s bar.
  AnalyseAudio(stereo, barSeconds > 0 ? barSeconds : 2.0, f);
  return f;
}

// ------------------------------------------------------------ the set

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  // Pearson correlation over the shorter vector's length. Fewer than three points, or a flat
  // series, gives NaN, which callers skip.
  const size_t n = std::min(a.size(), b.size());
  if (n < 3)
    return std::nan("");
  const double ma = std::accumulate(a.begin(), a.begin() + static_cast<long>(n), 0.0) / n;
  const double mb = std::accumulate(b.begin(), b.begin() + static_cast<long>(n), 0.0) / n;
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i)
    ab += (a[i] - ma) * (b[i] - mb), aa += (a[i] - ma) * (a[i] - ma), bb += (b[i] - mb) * (b[i] - mb);
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : std::nan("");
}

// A piece's place among others: harmony, dynamics, brightness, bass weight,
// each on a scale where one unit is a clear audible difference.
double Distance(const Figures& a, const Figures& b) {
  // Each difference is scaled to its own audible unit: 1 pitch class, 1 LU of spread, half an
  // octave of centroid, 0.1 of low share, and 6 dB of side/mid. Centroids of 2000 and 1000 Hz give
  // log2(2) / 0.5 = 2 units, and the result is the Euclidean length.
  const double d[] = {(a.pitchClasses - b.pitchClasses) / 1.0, (a.spreadLu - b.spreadLu) / 1.0,
                      std::log2(std::max(a.centroidHz, 1.0) / std::max(b.centroidHz, 1.0)) / 0.5,
                      (a.lowShare - b.lowShare) / 0.1, (a.sideMidDb - b.sideMidDb) / 6.0};
  double s = 0;
  for (double x : d)
    s += x * x;
  return std::sqrt(s);
}

// Cosine similarity of two 12-class chroma vectors, which AnalyseAudio always sizes to 12; a zero
// vector matches nothing and gives 0.
double ChromaMatch(const std::vector<double>& a, const std::vector<double>& b) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < 12; ++i)
    ab += a[i] * b[i], aa += a[i] * a[i], bb += b[i] * b[i];
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

void PrintTable(const std::string& title, const std::vector<Figures>& set) {
  std::printf("\n%s\n", title.c_str());
  std::printf("%-44s %6s %6s %6s %5s %4s %5s %5s %4s %5s %5s %6s %5s %5s  %s\n", "piece", "s", "end", "S/M",
              "fx/s", "kind", "drums", "smp_s", "chg", "sect", "<150", "cent", "open", "sprd", "pcs");
  for (const Figures& f : set) {
    std::printf(
        "%-44.44s %6.1f %6.1f %6.1f %5.2f %4d %5d %5.1f %4.2f %5d %5.2f %6.0f %5.1f %5.2f  %.1f  %s\n",
        f.name.c_str(), f.seconds, f.endingDb, f.sideMidDb, f.effectsPerS, f.effectKinds, f.drumStreams,
        f.materialS, f.noteChange, f.sectionTypes, f.lowShare, f.centroidHz, f.openingLu, f.spreadLu,
        f.pitchClasses, f.kinds.c_str());
  }
  // Median over the set of whatever field the lambda picks; NaN fields, as in chg, take part in
  // the sort as they stand.
  auto med = [&](auto field) {
    std::vector<double> v;
    for (const Figures& f : set)
      v.push_back(field(f));
    return Median(v);
  };
  std::printf(
      "%-44s %6.1f %6.1f %6.1f %5.2f %4.0f %5.0f %5.1f %4.2f %5.0f %5.2f %6.0f %5.1f %5.2f  %.1f\n", "median",
      med([](const Figures& f) { return f.seconds; }), med([](const Figures& f) { return f.endingDb; }),
      med([](const Figures& f) { return f.sideMidDb; }), med([](const Figures& f) { return f.effectsPerS; }),
      med([](const Figures& f) { return static_cast<double>(f.effectKinds); }),
      med([](const Figures& f) { return static_cast<double>(f.drumStreams); }),
      med([](const Figures& f) { return f.materialS; }), med([](const Figures& f) { return f.noteChange; }),
      med([](const Figures& f) { return static_cast<double>(f.sectionTypes); }),
      med([](const Figures& f) { return f.lowShare; }), med([](const Figures& f) { return f.centroidHz; }),
      med([](const Figures& f) { return f.openingLu; }), med([](const Figures& f) { return f.spreadLu; }),
      med([](const Figures& f) { return f.pitchClasses; }));
  // Despite its name, this holds the highest, i.e. loudest, ending of the set.
  double worstEnd = -200;
  for (const Figures& f : set)
    worstEnd = std::max(worstEnd, f.endingDb);
  std::vector<double> distances, correlations;
  double closest = 1e9;
  std::string pair;
  // Each unordered pair once: n pieces give n(n-1)/2 distances.
  for (size_t i = 0; i < set.size(); ++i) {
    for (size_t j = i + 1; j < set.size(); ++j) {
      const double d = Distance(set[i], set[j]);
      distances.push_back(d);
      if (d < closest)
        closest = d, pair = set[i].name.substr(0, 20) + " / " + set[j].name.substr(0, 20);
      const double c = Correlation(set[i].arc, set[j].arc);
      if (std::isfinite(c))
        correlations.push_back(c);
    }
  }
  // Each piece's nearest neighbour and how its arc follows the others': where
  // the set is too alike, these say which piece to change.
  for (size_t i = 0; i < set.size(); ++i) {
    double nearest = 1e9, arcSum = 0;
    // A lone piece keeps itself as its neighbour and prints a distance of 1e9.
    size_t who = i;
    int arcs = 0;
    for (size_t j = 0; j < set.size(); ++j) {
      if (j == i)
        continue;
      if (const double d = Distance(set[i], set[j]); d < nearest)
        nearest = d, who = j;
      if (const double c = Correlation(set[i].arc, set[j].arc); std::isfinite(c))
        arcSum += c, ++arcs;
    }
    std::printf("%-44.44s nearest %5.2f (%.24s); arc with the others %.2f\n", set[i].name.c_str(), nearest,
                set[who].name.c_str(), arcs > 0 ? arcSum / arcs : 0.0);
  }
  std::printf(
      "loudest ending %.1f dBFS; distances between pieces: median %.2f, closest %.2f (%s); "
      "arrangement arcs correlate %.2f (mean)\n",
      worstEnd, Median(distances), closest, pair.c_str(),
      correlations.empty() ? 0.0
                           : std::accumulate(correlations.begin(), correlations.end(), 0.0) /
                                 static_cast<double>(correlations.size()));
}

// The composer's own facts: the lead's highest note and the progressions.
void PrintScoreFacts() {
  std::printf("\nscores\n");
  // Maps each chord progression to the titles that use it, so a progression repeated within one
  // piece still counts once.
  std::map<std::vector<std::string>, std::set<std::string>> pieceOf;
  int highest = 0;
  std::vector<double> sectionKinds;
  for (const PieceBrief& piece : CollectionPieces()) {
    int top = 0;
    // The lead's highest note is taken over both the original and the remake.
    for (Version v : {Version::Original, Version::Remake}) {
      const Score score = Compose(piece, v);
      if (const Part* lead = score.Find(Role::Lead)) {
        for (const NoteEvent& n : lead->notes)
          top = std::max(top, n.pitch);
      }
    }
    highest = std::max(highest, top);
    // Section kinds and form come from the original version only.
    const Score original = Compose(piece, Version::Original);
    std::set<std::string> kinds;
    std::string form;
    for (const Score::FormSection& f : original.form) {
      kinds.insert(f.kind);
      form += " " + f.kind + " " + std::to_string(f.bars);
    }
    sectionKinds.push_back(static_cast<double>(kinds.size()));
    std::printf("%-22s lead up to MIDI %d; %zu section types:%s\n", piece.title.c_str(), top, kinds.size(),
                form.c_str());
    for (const Movement& m : piece.movements) {
      // The verse, chorus and bridge progressions of every movement.
      for (const auto* p : {&m.verse, &m.chorus, &m.bridge})
        pieceOf[*p].insert(piece.title);
    }
  }
  int shared = 0;
  for (const auto& [progression, pieces] : pieceOf) {
    if (pieces.size() < 2)
      continue;
    ++shared;
    std::string text;
    for (const std::string& c : progression)
      text += c + " ";
    std::printf("shared by %zu pieces: %s\n", pieces.size(), text.c_str());
  }
  std::printf(
      "lead highest MIDI %d; section types median %.1f; progressions %zu, in more than one piece %d\n",
      highest, Median(sectionKinds), pieceOf.size(), shared);
}

// Lower-cases the extension; module and audio extensions are the ones accepted.
bool Playable(const fs::path& p) {
  std::string e = p.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  return e == ".mod" || e == ".s3m" || e == ".xm" || e == ".it" || e == ".mp3" || e == ".wav" ||
         e == ".flac" || e == ".ogg";
}

std::vector<fs::path> Files(const fs::path& where) {
  std::vector<fs::path> out;
  // A file given directly is kept whatever its extension.
  if (fs::is_regular_file(where))
    return {where};
  // The folder itself, then its Originals and Remakes, each sorted on its own. main relies on this
  // order to pair the i-th module with the i-th audio file.
  for (const fs::path& dir : {where, where / "Originals", where / "Remakes"}) {
    if (!fs::is_directory(dir))
      continue;
    std::vector<fs::path> here;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.is_regular_file() && Playable(e.path()))
        here.push_back(e.path());
    }
    std::sort(here.begin(), here.end());
    out.insert(out.end(), here.begin(), here.end());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool ours = false;
  std::vector<fs::path> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ours") == 0)
      ours = true;
    else
      paths.push_back(argv[i]);
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: %s [--ours] <folder or file>...\n", argv[0]);
    return 2;
  }
  try {
    std::vector<Figures> modules, audio;
    for (const fs::path& where : paths) {
      for (const fs::path& file : Files(where)) {
        double bar = 0;
        // The extension test is case-sensitive, so only lower-case ".mp3" files get a
        // tempo-derived bar.
        if (ours && file.extension() == ".mp3") {
          // A remake's bars come from its piece: the number opens the name.
          const int number = std::atoi(file.filename().c_str());
          if (number >= 1 && number <= 15)
            bar = 240.0 / CollectionPieces()[static_cast<size_t>(number - 1)].remakeTempo;
        }
        Figures f = Measure(file, bar);
        (f.module ? modules : audio).push_back(std::move(f));
      }
    }
    std::printf(
        "columns: s length; end dBFS of the last 10 ms before silence; S/M side against mid, dB;\n"
        "fx/s expressive effects a second; kind their kinds; drums drum streams; smp_s seconds of\n"
        "sample material; chg spectral change within a note; sect distinct section textures;\n"
        "<150 energy share under 150 Hz; cent spectral centroid, Hz; open first four bars against\n"
        "the whole, LU; sprd spread of 8-bar loudness, LU; pcs strong pitch classes a frame\n");
    if (!modules.empty())
      PrintTable("modules", modules);
    if (!audio.empty())
      PrintTable("audio", audio);
    // Pairs by index, so it only runs when both lists are the same length; the pairing is right
    // only if the sorted names put each original and remake at the same position.
    if (ours && modules.size() == audio.size()) {
      std::printf("\nremakes against originals (chroma match to its own; own original ranked first)\n");
      int first = 0;
      std::vector<double> own;
      for (size_t i = 0; i < audio.size(); ++i) {
        const double mine = ChromaMatch(audio[i].chroma, modules[i].chroma);
        bool best = true;
        for (size_t j = 0; j < modules.size(); ++j)
          best = best && (j == i || ChromaMatch(audio[i].chroma, modules[j].chroma) <= mine);
        first += best ? 1 : 0;
        own.push_back(mine);
        std::printf("%-44.44s %.3f %s\n", audio[i].name.c_str(), mine, best ? "first" : "");
      }
      std::printf("median match %.3f; %d of %zu rank their own original first\n", Median(own), first,
                  audio.size());
    }
    if (ours)
      PrintScoreFacts();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "moxvale_collection_report: %s\n", e.what());
    return 1;
  }
  return 0;
}
