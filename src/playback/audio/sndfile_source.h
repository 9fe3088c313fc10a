#pragma once

// A libsndfile handle that reads a SourceFile as it plays, through
// libsndfile's virtual I/O over positioned reads.

#include <sndfile.h>

#include <memory>

#include "playback/audio/decoder.h"

namespace moxvale::playback::audio {

class SndfileSource {
 public:
  // Opens the file for reading; get() is null when libsndfile refuses it.
  explicit SndfileSource(SourceFile file);
  SndfileSource(const SndfileSource&) = delete;
  SndfileSource& operator=(const SndfileSource&) = delete;
  ~SndfileSource();

  SNDFILE* get() const { return file_; }
  const SF_INFO& info() const { return info_; }

  struct Reader;  // the virtual I/O's state

 private:
  std::unique_ptr<Reader> reader_;  // read by file_ until it closes
  SF_INFO info_{};
  SNDFILE* file_ = nullptr;
};

}  // namespace moxvale::playback::audio
