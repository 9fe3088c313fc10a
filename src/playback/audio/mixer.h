#pragma once

// The output's render call: sums what each playing channel has decoded,
// times its volume, into the frames the output asks for, and records where
// each channel's frames went on the device timeline. It only copies and sums:
// a channel the decoding thread has not caught up with is silent meanwhile
// (said once on stderr), and nothing here waits for a file.

#include <cstdint>
#include <span>

#include "playback/audio/channel_table.h"
#include "playback/audio/decoding_thread.h"
#include "playback/audio/end_notifier.h"
#include "playback/audio/output.h"

namespace moxvale::playback::audio {

class Mixer {
 public:
  Mixer(ChannelTable& table, const Output& output, DecodingThread& decoding, EndNotifier& ends)
      : table_(table), output_(output), decoding_(decoding), ends_(ends) {}

  // Answers the device frame of out's first frame (see Output::Render).
  std::int64_t Mix(std::span<float> out, std::int64_t restartAt);

 private:
  // True when every playing channel has been caught up with by the decoding
  // thread and has `frames` frames decoded (or all it has left): an output
  // pulled by hand need not wait for the decoding thread before this render.
  bool Decoded(std::int64_t frames);
  // True when it mixed the channel's last frame.
  bool MixChannel(ChannelRecord& data, std::span<float> out, std::int64_t deviceFrame);
  // A channel that follows another: mixed from the frame after the other's
  // last one, once that is mixed.
  bool MixFollower(ChannelRecord& data, std::span<float> out, std::int64_t deviceFrame);

  ChannelTable& table_;
  const Output& output_;
  DecodingThread& decoding_;
  EndNotifier& ends_;
};

}  // namespace moxvale::playback::audio
