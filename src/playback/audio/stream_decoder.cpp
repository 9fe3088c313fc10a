// Streams through libsndfile (MPEG audio through mpg123), read from memory.
// Mono is spread to both sides; other rates go through libsoxr.

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>

#include "playback/audio/decoder.h"
#include "playback/audio/sndfile_memory.h"

namespace moxvale::playback::audio {
namespace {

struct SoxrDeleter {
  void operator()(soxr* resampler) const { soxr_delete(resampler); }
};

class StreamDecoder final : public Decoder {
 public:
  StreamDecoder(std::unique_ptr<MemorySndfile> file, std::int64_t lengthFrames)
      : Decoder(lengthFrames),
        file_(std::move(file)),
        channels_(file_->info().channels),
        rate_(file_->info().samplerate) {
    if (rate_ != kDeviceRate) {
      const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
      soxr_error_t error = nullptr;
      resampler_.reset(
          soxr_create(rate_, kDeviceRate, static_cast<unsigned>(channels_), &error, &io, &quality, nullptr));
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

  std::size_t ReadNative(float* out, std::size_t frames) {
    return static_cast<std::size_t>(sf_readf_float(file_->get(), out, static_cast<sf_count_t>(frames)));
  }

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
      soxr_process(resampler_.get(), in, pending_, &used, out + done * channels, frames - done, &made);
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
    const auto source = std::min<sf_count_t>(frame * rate_ / kDeviceRate, file_->info().frames);
    if (sf_seek(file_->get(), source, SEEK_SET) < 0) {
      return false;
    }
    if (resampler_) {
      soxr_clear(resampler_.get());
      pending_ = 0;
      inputEnded_ = false;
    }
    return true;
  }

  std::unique_ptr<MemorySndfile> file_;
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

OpenResult OpenStreamDecoder(std::vector<unsigned char> bytes) {
  auto file = std::make_unique<MemorySndfile>(std::move(bytes));
  if (file->get() == nullptr) {
    return {nullptr, AudioError::FileFormat};
  }
  const SF_INFO& info = file->info();
  if (info.channels < 1 || info.channels > kDeviceChannels || info.samplerate <= 0 || info.frames <= 0 ||
      info.frames > std::int64_t{info.samplerate} * kMaxSeconds) {
    return {nullptr, AudioError::FileFormat};
  }
  const std::int64_t length = (info.frames * kDeviceRate + info.samplerate / 2) / info.samplerate;
  auto decoder = std::make_unique<StreamDecoder>(std::move(file), length);
  if (!decoder->Valid()) {
    return {nullptr, AudioError::Unknown};
  }
  return {std::move(decoder), AudioError::Ok};
}

}  // namespace moxvale::playback::audio
