#pragma once

// The spectrum of what the listener hears: the 1,024 frames of a channel up
// to its heard position, copied from its ring under the table's lock and
// transformed outside it, one request at a time. The mixer never waits for it.

#include <array>
#include <memory>
#include <mutex>
#include <span>

#include "playback/audio/channel_table.h"
#include "playback/audio/fft.h"
#include "playback/audio/output.h"

namespace moxvale::playback::audio {

class SpectrumTap {
 public:
  // Ok, BadHandle or NotPlaying (nothing written then).
  AudioError Read(ChannelTable& table, const Output& output, TrackId channel, std::span<float, kFftBins> out);

 private:
  std::mutex mutex_;  // before the table's mutex
  std::unique_ptr<SpectrumAnalyzer> analyzer_;
  std::array<float, kFftFrames> input_{};
};

}  // namespace moxvale::playback::audio
