#pragma once

// Keeps every channel decoded ahead of the mixer, in its ring, on a thread of
// its own: the render callback only mixes what is decoded, and no caller
// ever reads or seeks a file. Fills first the channel least far ahead, makes
// a pending seek before anything else, and sleeps while every channel is
// full or decoded to its end, until the mixer, an open or a seek wakes it.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "playback/audio/channel_table.h"
#include "playback/audio/end_notifier.h"
#include "playback/audio/output.h"

namespace moxvale::playback::audio {

// How far ahead of the mixer a channel is kept (0.37 s): a read may stall
// that long before the channel runs dry. A channel opens with this much
// decoded, so its first frames are there at once.
inline constexpr std::int64_t kAheadFrames = 16384;

class DecodingThread {
 public:
  // `tookBack` runs (with no lock held) after a fill took back silence the
  // mixer had put where the frames were missing; `ends` hears of a channel
  // decoded to its end.
  DecodingThread(ChannelTable& table, const Output& output, EndNotifier& ends,
                 std::function<void()> tookBack);
  DecodingThread(const DecodingThread&) = delete;
  DecodingThread& operator=(const DecodingThread&) = delete;
  ~DecodingThread() { Stop(); }

  void Start();
  // Waits for a read in progress: a file system that stalls stalls this too.
  void Stop();
  // There may be something to fill.
  void Wake();
  // Until the thread has nothing left to fill (outputs pulled by hand).
  void WaitUntilIdle();

 private:
  struct Work {
    TrackId handle;
    ChannelPtr channel;
    std::int64_t seek;  // -1: read on from where the decoder is
    std::uint64_t generation;
    std::int64_t frames;
  };

  void Run();
  std::optional<Work> NextWork();  // requires the table's mutex
  // True when it took back frames the output must be told of.
  bool Fill(const Work& work);

  ChannelTable& table_;
  const Output& output_;
  EndNotifier& ends_;
  std::function<void()> tookBack_;
  std::vector<float> scratch_;

  // Each wake takes a ticket; the thread records the last ticket after which
  // it found nothing to do.
  std::mutex wakeMutex_;  // a leaf
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::uint64_t wakes_ = 0;
  std::uint64_t idleAt_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace moxvale::playback::audio
