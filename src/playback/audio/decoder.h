#pragma once

// Decoders turn a file's bytes into the device format: 44,100 Hz, two
// interleaved float channels. Every decoder delivers exactly LengthFrames()
// frames from the beginning, so a channel's length and the position it reaches
// at its end are the same number.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "playback/audio_library.h"

namespace moxvale::playback::audio {

inline constexpr int kDeviceRate = 44100;
inline constexpr int kDeviceChannels = 2;
// One frame of the device format: two 32-bit floats. Positions and lengths
// count these bytes.
inline constexpr std::int64_t kBytesPerFrame = kDeviceChannels * sizeof(float);

class Decoder {
 public:
  virtual ~Decoder() = default;

  std::int64_t LengthFrames() const { return length_; }
  std::int64_t PositionFrames() const { return position_; }

  // Writes up to out.size() / 2 frames; fewer only at the end. Past the
  // source's own end the channel is padded with silence up to the length, and
  // a source that runs longer is cut there.
  std::size_t Read(std::span<float> out);
  // Moves to a frame in [0, LengthFrames()]; false when the source refuses.
  bool Seek(std::int64_t frame);

 protected:
  explicit Decoder(std::int64_t lengthFrames) : length_(lengthFrames) {}
  // The source's own frames; 0 at its end.
  virtual std::size_t Render(float* out, std::size_t frames) = 0;
  virtual bool SeekSource(std::int64_t frame) = 0;

 private:
  std::int64_t length_;
  std::int64_t position_ = 0;
  bool sourceEnded_ = false;
};

struct OpenResult {
  std::unique_ptr<Decoder> decoder;
  AudioError error = AudioError::Ok;
};

// Reads a whole file. Playlists written on Windows separate folders with
// backslashes: when the path as written cannot be read and holds one, it is
// read again with "/" in their place.
std::optional<std::vector<unsigned char>> ReadFileBytes(const std::string& path);

// Streams (mp3 mp1 mp2 ogg wav aiff) through libsndfile, resampled with
// libsoxr when the file's rate differs from the device's.
OpenResult OpenStreamDecoder(std::vector<unsigned char> bytes);
// Tracker modules through libopenmpt, played once.
OpenResult OpenModuleDecoder(std::vector<unsigned char> bytes);

}  // namespace moxvale::playback::audio
