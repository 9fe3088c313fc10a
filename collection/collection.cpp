/*
 * Writes the collection to disk. Each piece gets a module original and an MP3 remake. Each is
 * rendered again and again, with its level adjusted, until the measured loudness and true peak are
 * in range, and then its length is checked against the brief's whole seconds. BuildCollection
 * queues thirty jobs: indexes 0..14 are remakes and 15..29 are originals, of piece index mod 15.
 * Worker threads pull these jobs from a shared atomic counter and gather errors under a mutex,
 * which are thrown together after every thread joins. The playlist text uses the same path
 * builders, so its entries name the files as written.
 */
#include "collection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "audio_tools.h"
#include "composer.h"
#include "module_arranger.h"
#include "remake_renderer.h"

namespace moxvale::collection {
namespace {

// Pads only single digits: 7 gives "07", 15 stays "15".
std::string TwoDigits(int n) {
  return std::string(n < 10 ? "0" : "") + std::to_string(n);
}

std::filesystem::path OnDisk(const std::filesystem::path& out, const std::string& playlistPath) {
  // Splits a playlist path at its first backslash into a folder and a file name, so "Remakes\03.
  // …" lands in out/Remakes.
  const size_t slash = playlistPath.find('\\');
  return out / playlistPath.substr(0, slash) / playlistPath.substr(slash + 1);
}

// Worker threads share stderr; the lock keeps each report on its own line.
std::mutex logMutex;

void Report(const BuildOptions& options, const std::string& line) {
  if (!options.verbose)
    return;
  std::lock_guard lock(logMutex);
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Renders the module, measures it, and sets the mix so that it plays at the
// target loudness under the peak ceiling.
void BuildOriginal(const BuildOptions& options, const PieceBrief& piece, int number) {
  const Score score = Compose(piece, Version::Original);
  MixLevels levels;
  std::vector<uint8_t> bytes;
  Loudness measured{};
  double seconds = 0.0;
  // Each attempt re-renders with updated levels. If the measurement comes in 2 dB under target,
  // gain grows by 10^(2/20) ≈ 1.26 for the next round.
  for (int attempt = 0; attempt < 6; ++attempt) {
    bytes = WriteModule(ArrangeModule(score, piece.format, piece.title, levels), piece.format);
    const ModuleRender render = RenderModuleFile(bytes, 44100);
    if (!render.log.empty())
      throw std::runtime_error(piece.title + ": libopenmpt says " + render.log);
    seconds = render.seconds;
    measured = MeasureLoudness(render.stereo, 44100);
    const double loudnessError = kTargetLoudness - measured.integrated;
    // The peak test keeps 0.3 dB of headroom below the ceiling. The loop ends early only when
    // loudness is within 0.5 dB and nothing passes that mark.
    const double peakExcess = measured.truePeak - (kPeakCeiling - 0.3);
    if (std::abs(loudnessError) < 0.5 && peakExcess <= 0.0)
      break;
    // Gain rises by loudnessError while drums fall by peakExcess + loudnessError. Their net change
    // is 10^(-peakExcess/20), which cuts only the drums' excess.
    levels.gain *= std::pow(10.0, loudnessError / 20.0);
    // Peaks come from the drums: take them down more than the rest.
    if (peakExcess + loudnessError > 0.0)
      levels.drums *= std::pow(10.0, -(peakExcess + loudnessError) / 20.0);
  }
  // Uses floor, so 183.9 s passes for a brief of 183.
  if (static_cast<int>(std::floor(seconds)) != piece.moduleSeconds) {
    throw std::runtime_error(piece.title + ": the module plays " + std::to_string(seconds) + " s");
  }
  const std::filesystem::path path = OnDisk(options.out, OriginalPath(piece, number));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  char line[256];
  std::snprintf(line, sizeof line, "original %2d %-22s %7.2f s %6.2f LUFS %6.2f dBTP", number,
                piece.title.c_str(), seconds, measured.integrated, measured.truePeak);
  Report(options, line);
}

void BuildRemake(const BuildOptions& options, const PieceBrief& piece, int number) {
  const Score score = Compose(piece, Version::Remake);
  // The extra half second leaves room, so a decoded length that comes out a little shorter or
  // longer still floors to remakeSeconds.
  const int frames = static_cast<int>((piece.remakeSeconds + 0.5) * kRemakeRate);
  std::vector<float> audio = RenderRemake(score, frames, piece.seed);
  const std::filesystem::path path = OnDisk(options.out, RemakePath(piece, number));
  double ceiling = kPeakCeiling - 1.0;
  Loudness decoded{};
  size_t decodedFrames = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Each attempt starts from the unshaped render, so a lowered ceiling does not compound on
    // earlier limiting.
    std::vector<float> shaped = audio;
    // Loudness first, then the limiter, then make up for what it took.
    for (int pass = 0; pass < 3; ++pass) {
      ApplyGain(shaped, kTargetLoudness - MeasureLoudness(shaped, kRemakeRate, false).integrated);
      LimitPeaks(shaped, kRemakeRate, ceiling);
    }
    WriteMp3(path, shaped, kRemakeRate);
    int rate = 0;
    const std::vector<float> back = ReadAudio(path, rate);
    // Decoded audio is interleaved stereo, with two floats per frame.
    decodedFrames = back.size() / 2;
    decoded = MeasureLoudness(back, rate);
    // Measures the decoded MP3, not the shaped buffer, because encoding can push peaks past what
    // the limiter allowed.
    if (decoded.truePeak <= kPeakCeiling - 0.1)
      break;
    // Lowers the ceiling by the decoded overshoot. A peak 0.3 dB above ceiling minus 0.2 drops the
    // limiter ceiling by 0.3.
    ceiling -= decoded.truePeak - (kPeakCeiling - 0.2);
  }
  const double seconds = static_cast<double>(decodedFrames) / kRemakeRate;
  if (static_cast<int>(std::floor(seconds)) != piece.remakeSeconds) {
    throw std::runtime_error(piece.title + ": the remake plays " + std::to_string(seconds) + " s");
  }
  char line[256];
  std::snprintf(line, sizeof line, "remake   %2d %-22s %7.2f s %6.2f LUFS %6.2f dBTP", number,
                piece.title.c_str(), seconds, decoded.integrated, decoded.truePeak);
  Report(options, line);
}

}  // namespace

std::string RemakePath(const PieceBrief& piece, int number) {
  return "Remakes\\" + TwoDigits(number) + ". '" + piece.title + "' remake by " + piece.remaker + ".mp3";
}

std::string OriginalPath(const PieceBrief& piece, int number) {
  return "Originals\\" + TwoDigits(number) + ". '" + piece.title + "' by " + piece.author + "." +
         piece.extension;
}

std::string CollectionPlaylist() {
  const auto& pieces = CollectionPieces();
  std::string text = "#EXTM3U";
  for (size_t i = 0; i < pieces.size(); ++i) {
    const PieceBrief& p = pieces[i];
    const int number = static_cast<int>(i) + 1;
    // Remakes take playlist numbers 1..15.
    text += "\r\n#EXTINF:" + std::to_string(p.remakeSeconds) + "," + TwoDigits(number) + "," + p.title + "," +
            p.author + "," + p.remaker + "\r\n" + RemakePath(p, number);
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    const PieceBrief& p = pieces[i];
    const int number = static_cast<int>(i) + 1;
    // Originals take playlist numbers 16..30, while their file names keep 01..15 from
    // OriginalPath.
    text += "\r\n#EXTINF:" + std::to_string(p.moduleSeconds) + "," + std::to_string(number + 15) + "," +
            p.title + "," + p.author + "\r\n" + OriginalPath(p, number);
  }
  return text;
}

void BuildCollection(const BuildOptions& options) {
  std::filesystem::create_directories(options.out / "Remakes");
  std::filesystem::create_directories(options.out / "Originals");
  const auto& pieces = CollectionPieces();
  // Thirty independent jobs, longest first so that the workers finish together.
  std::vector<int> jobs;
  for (int i = 0; i < 30; ++i) {
    // With only set to 3, just jobs 2 and 17 remain: that piece's remake and original.
    if (options.only == 0 || i % 15 == options.only - 1)
      jobs.push_back(i);
  }
  auto cost = [&](int job) {
    const PieceBrief& p = pieces[static_cast<size_t>(job % 15)];
    // A remake is costed at four times its seconds, a module at its seconds. stable_sort keeps
    // index order among equal costs.
    return job < 15 ? p.remakeSeconds * 4 : p.moduleSeconds;
  };
  std::stable_sort(jobs.begin(), jobs.end(), [&](int a, int b) { return cost(a) > cost(b); });
  std::atomic<size_t> next{0};
  std::mutex errorMutex;
  std::string error;
  auto worker = [&] {
    // Every next++ hands out a distinct index, and a worker stops once the index passes the end.
    for (size_t k = next++; k < jobs.size(); k = next++) {
      const int job = jobs[k];
      const PieceBrief& piece = pieces[static_cast<size_t>(job % 15)];
      try {
        if (job < 15) {
          BuildRemake(options, piece, job + 1);
        } else {
          BuildOriginal(options, piece, job - 15 + 1);
        }
      } catch (const std::exception& e) {
        std::lock_guard lock(errorMutex);
        error += std::string(e.what()) + "\n";
      }
    }
  };
  std::vector<std::thread> threads;
  // A jobs value of zero or below still starts one thread.
  for (int t = 0; t < std::max(1, options.jobs); ++t)
    threads.emplace_back(worker);
  for (std::thread& t : threads)
    t.join();
  if (!error.empty())
    throw std::runtime_error(error);
}

}  // namespace moxvale::collection
