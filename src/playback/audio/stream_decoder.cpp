// Streams through libsndfile (MPEG audio through mpg123) and, for Ogg Vorbis,
// libvorbisfile, read from the file as they play. Mono is spread to both
// sides; other rates go through libsoxr, loaded for the first of them.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "playback/audio/decoder.h"
#include "playback/audio/sndfile_source.h"
#include "playback/audio/soxr_library.h"
#include "playback/audio/vorbis_source.h"

namespace moxvale::playback::audio {
namespace {

struct SoxrDeleter {
  const SoxrLibrary* library = nullptr;
  void operator()(soxr_t resampler) const { library->destroy(resampler); }
};

class StreamDecoder final : public Decoder {
 public:
  StreamDecoder(std::unique_ptr<PcmSource> file, std::int64_t lengthFrames)
      : Decoder(lengthFrames), file_(std::move(file)), channels_(file_->channels()), rate_(file_->rate()) {
    const SoxrLibrary* library = rate_ != kDeviceRate ? LoadSoxr() : nullptr;
    if (library != nullptr) {
      const soxr_io_spec_t io = library->ioSpec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      const soxr_quality_spec_t quality = library->qualitySpec(SOXR_HQ, 0);
      soxr_error_t error = nullptr;
      resampler_ = {library->create(rate_, kDeviceRate, static_cast<unsigned>(channels_), &error, &io,
                                    &quality, nullptr),
                    SoxrDeleter{library}};
    }
  }

  bool Valid() const { return rate_ == kDeviceRate || resampler_ != nullptr; }

 private:
  static constexpr std::size_t kChunkFrames = 2048;

  // Decodes and resamples in the file's own channel count (half the work for
  // mono), then spreads mono to both sides.
  std::size_t Render(float* out, std::size_t frames) override {
    const std::size_t got = resampler_ ? Resample(out, frames) : ReadNative(out, frames);
    if (channels_ == 1) {
      // In place, back to front.
      for (std::size_t i = got; i-- > 0;) {
        out[2 * i] = out[2 * i + 1] = out[i];
      }
    }
    return got;
  }

  std::size_t ReadNative(float* out, std::size_t frames) { return file_->Read(out, frames); }

  std::size_t Resample(float* out, std::size_t frames) {
    const auto channels = static_cast<std::size_t>(channels_);
    std::size_t done = 0;
    while (done < frames) {
      if (pending_ == 0 && !inputEnded_) {
        pending_ = ReadNative(input_.data(), kChunkFrames);
        pendingOffset_ = 0;
        inputEnded_ = pending_ == 0;
      }
      std::size_t used = 0;
      std::size_t made = 0;
      // A null input tells libsoxr the signal has ended, so it flushes its tail.
      const float* in = inputEnded_ ? nullptr : input_.data() + pendingOffset_ * channels;
      resampler_.get_deleter().library->process(resampler_.get(), in, pending_, &used, out + done * channels,
                                                frames - done, &made);
      pending_ -= used;
      pendingOffset_ += used;
      done += made;
      if (inputEnded_ && made == 0) {
        break;
      }
    }
    return done;
  }

  bool SeekSource(std::int64_t frame) override {
    // The input frame that sounds at the output frame, on the file's own rate.
    // Rounding of the length can point one frame past the file's end.
    const auto source = std::min<std::int64_t>(frame * rate_ / kDeviceRate, file_->frames());
    if (!file_->Seek(source)) {
      return false;
    }
    if (resampler_) {
      resampler_.get_deleter().library->clear(resampler_.get());
      pending_ = 0;
      inputEnded_ = false;
    }
    return true;
  }

  std::unique_ptr<PcmSource> file_;
  int channels_;
  std::int64_t rate_;
  std::unique_ptr<soxr, SoxrDeleter> resampler_;
  std::vector<float> input_ = std::vector<float>(kChunkFrames * kDeviceChannels);
  std::size_t pending_ = 0;
  std::size_t pendingOffset_ = 0;
  bool inputEnded_ = false;
};

}  // namespace

// A day bounds what a damaged header can claim; it also keeps frame arithmetic
// far from overflow.
constexpr std::int64_t kMaxSeconds = 86400;

namespace {

bool StartsWith(std::span<const unsigned char> bytes, std::size_t at, const char* text) {
  const std::size_t length = std::strlen(text);
  return bytes.size() >= at + length && std::memcmp(bytes.data() + at, text, length) == 0;
}

// An MPEG audio frame header: the 11-bit sync, then no reserved version,
// layer, bit rate or sample rate.
bool IsMpegFrameHeader(std::span<const unsigned char> b) {
  return b.size() >= 4 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x18) != 0x08 &&
         (b[1] & 0x06) != 0 && (b[2] & 0xF0) != 0xF0 && (b[2] & 0x0C) != 0x0C;
}

// An ID3v2 tag header: version 2 to 4 and a size of four 7-bit bytes.
bool IsId3Header(std::span<const unsigned char> b) {
  return StartsWith(b, 0, "ID3") && b.size() >= 10 && b[3] >= 2 && b[3] <= 4 && b[4] != 0xFF &&
         ((b[6] | b[7] | b[8] | b[9]) & 0x80) == 0;
}

// The first header of a container we play: RIFF/RF64 WAVE, AIFF or AIFC,
// the first page of an Ogg stream (version 0, beginning of stream), or
// MPEG audio (a frame, or an ID3v2 tag before one). Anything else is
// refused before libsndfile sees it: damaged files cost its codecs memory
// on every failed open.
bool IsStreamHeader(std::span<const unsigned char> b) {
  if ((StartsWith(b, 0, "RIFF") || StartsWith(b, 0, "RIFX") || StartsWith(b, 0, "RF64")) &&
      StartsWith(b, 8, "WAVE")) {
    return true;
  }
  if (StartsWith(b, 0, "FORM") && (StartsWith(b, 8, "AIFF") || StartsWith(b, 8, "AIFC"))) {
    return true;
  }
  if (StartsWith(b, 0, "OggS")) {
    return b.size() >= 27 && b[4] == 0 && (b[5] & 0x02) != 0;
  }
  return IsId3Header(b) || IsMpegFrameHeader(b);
}

}  // namespace

OpenResult OpenStreamDecoder(SourceFile file) {
  // Enough for an Ogg page header with its segment table and the first
  // packet's signature.
  std::array<unsigned char, 512> head{};
  const std::span<const unsigned char> first =
      std::span(head).first(file.ReadAt(0, head.data(), head.size()));
  if (!IsStreamHeader(first)) {
    return {nullptr, AudioError::FileFormat};
  }
  std::unique_ptr<PcmSource> source;
  if (IsOggVorbis(first)) {
    source = OpenVorbisSource(std::move(file));
  } else if (auto sndfile = std::make_unique<SndfileSource>(std::move(file)); sndfile->get() != nullptr) {
    source = std::move(sndfile);
  }
  if (!source) {
    return {nullptr, AudioError::FileFormat};
  }
  const std::int64_t rate = source->rate();
  if (source->channels() < 1 || source->channels() > kDeviceChannels || rate <= 0 || source->frames() <= 0 ||
      source->frames() > rate * kMaxSeconds) {
    return {nullptr, AudioError::FileFormat};
  }
  const std::int64_t length = (source->frames() * kDeviceRate + rate / 2) / rate;
  auto decoder = std::make_unique<StreamDecoder>(std::move(source), length);
  if (!decoder->Valid()) {
    return {nullptr, AudioError::Unknown};
  }
  return {std::move(decoder), AudioError::Ok};
}

}  // namespace moxvale::playback::audio
