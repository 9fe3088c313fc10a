#pragma once

// A libsndfile handle that reads a SourceFile as it plays, through
// libsndfile's virtual I/O over positioned reads.

#include <sndfile.h>

#include <memory>

#include "playback/audio/decoder.h"
#include "playback/audio/pcm_source.h"

namespace moxvale::playback::audio {

class SndfileSource final : public PcmSource {
 public:
  // Opens the file for reading; get() is null when libsndfile refuses it.
  explicit SndfileSource(SourceFile file);
  SndfileSource(const SndfileSource&) = delete;
  SndfileSource& operator=(const SndfileSource&) = delete;
  ~SndfileSource() override;

  SNDFILE* get() const { return file_; }

  std::size_t Read(float* out, std::size_t frames) override;
  bool Seek(std::int64_t frame) override;

  struct Reader;  // the virtual I/O's state

 private:
  std::unique_ptr<Reader> reader_;  // read by file_ until it closes
  SNDFILE* file_ = nullptr;
};

}  // namespace moxvale::playback::audio
