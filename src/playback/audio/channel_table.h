#pragma once

// The open channels of the library and the device timeline they are mixed
// on, under one lock. Each channel has its decoder (owned by whoever holds
// its decodeMutex), its play state, end registration, decoding state and
// timeline (guarded by the table's mutex).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "playback/audio/channel_timeline.h"
#include "playback/audio/decoder.h"
#include "playback/audio/output.h"
#include "playback/audio_library.h"

namespace moxvale::playback::audio {

struct ChannelRecord {
  ChannelRecord(std::unique_ptr<Decoder> d, std::string n)
      : length(d->LengthFrames()), name(std::move(n)), decoder(std::move(d)) {}

  // Every frame up to the length is in the ring.
  bool DecodedToEnd() const { return pendingSeek < 0 && timeline.decodedPosition >= length; }
  // Starts the channel over at `frame` (a seek, a restart): what was decoded
  // ahead is dropped, and the decoding thread seeks and fills again.
  void Restart(std::int64_t frame) {
    timeline.Reset(frame);
    stalled = false;
    starved = false;
    caughtUp = false;
    pendingSeek = frame;
    ++generation;
  }

  const std::int64_t length;
  const std::string name;  // for messages

  // The decoder belongs to whoever holds decodeMutex: the opener until the
  // channel is in the table, then the decoding thread.
  std::mutex decodeMutex;
  std::unique_ptr<Decoder> decoder;

  // Everything below is guarded by the table's mutex.
  ChannelState requested = ChannelState::Stopped;  // Playing, Paused or Stopped
  TrackCallback onEnd;
  TrackCallback onDecodedEnd;  // called once the decoder reached the end
  // The channel this one is to follow without a gap (PlayAfter), if any.
  // It is mixed from the device frame after that channel's last one.
  TrackId follows;
  bool stalled = false;  // the mixer's last pass found too few frames decoded
  bool starved = false;  // it mixed silence in their place since the last fill
  bool underrunReported = false;
  // The decoding thread has had the channel as far ahead as it keeps it
  // since it opened or last started over. Before that the channel may run
  // dry for a moment (the output's first burst, a seek) without any read
  // being slow: only later underruns are said on stderr.
  bool caughtUp = false;
  // A seek the decoding thread has still to make (-1: none), and the count of
  // restarts: a fill read before the latest restart is dropped.
  std::int64_t pendingSeek = -1;
  std::uint64_t generation = 0;
  ChannelTimeline timeline;
};

using ChannelPtr = std::shared_ptr<ChannelRecord>;

struct ChannelTable {
  // Requires mutex. Forgets what every channel mixed from device frame
  // `frame` on.
  void TakeBackTo(std::int64_t frame);
  // Requires mutex. Forgets what was mixed beyond the output's heard frame
  // plus its margin, so a change is heard at once however deep its buffer.
  void TakeBackUnheard(const Output& output);

  // Held only for bookkeeping and the mixer's pass, never while a file is
  // read, a decoder is made, seeks or is destroyed, or an FFT runs.
  std::mutex mutex;
  std::unordered_map<TrackId, ChannelPtr, TrackIdHash> channels;
  std::int64_t mixedFrames = 0;  // device frame of the next frame to mix
  bool tookBack = false;         // frames were taken back since the output was told
};

}  // namespace moxvale::playback::audio
