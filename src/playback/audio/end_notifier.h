#pragma once

// Times each channel's end and runs its end-of-track callback on a thread of
// its own, with no library lock held, so a callback may stop, free and open
// channels. The mixer notices an end only when the output asks for frames,
// which on a deep buffer may be a tenth of a second after it is heard; once a
// channel's last frame is mixed, this thread waits until the output's heard
// count should reach it and looks itself. It also writes the library's
// notices to stderr, which the mixer must not do.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/audio/channel_table.h"
#include "playback/audio/output.h"

namespace moxvale::playback::audio {

class EndNotifier {
 public:
  EndNotifier(ChannelTable& table, const Output& output) : table_(table), output_(output) {
    queue_.reserve(16);
  }
  EndNotifier(const EndNotifier&) = delete;
  EndNotifier& operator=(const EndNotifier&) = delete;
  ~EndNotifier() { Stop(); }

  void Start();
  // Drops what is still queued: no callback runs once it returns. Called
  // from a callback, it cannot wait for its own thread; that thread ends
  // once the callback returns, and is joined by the next Start or Stop.
  void Stop();

  // Requires the table's mutex. Marks the channel stopped once the listener
  // has heard its last frame and queues its callback (one end, one
  // callback); true when one was queued.
  bool FinishIfHeard(TrackId channel, ChannelRecord& data, std::int64_t heard);
  // Requires the table's mutex. Queues the channel's decoded-end callback
  // once its decoder has reached the end; true when one was queued.
  bool FinishIfDecoded(TrackId channel, ChannelRecord& data);
  // After a pass that mixed a channel's last frame: its end is to be timed.
  void EndMixed();
  // A line for stderr: "moxvale2: <name>: <what>".
  void Say(const std::string& name, const char* what);
  // Wakes the thread to run what FinishIfHeard queued.
  void Notify() { ready_.notify_one(); }

 private:
  struct PendingEnd {
    TrackId channel;
    TrackCallback callback;
  };

  void Run();
  // Queues the callbacks of the ends heard by now and answers how long
  // until the next end still to come is heard.
  std::chrono::nanoseconds FinishHeardEnds();

  ChannelTable& table_;
  const Output& output_;
  std::mutex mutex_;  // after the table's mutex
  std::condition_variable ready_;
  std::vector<PendingEnd> queue_;
  std::vector<std::string> notices_;
  bool endMixed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace moxvale::playback::audio
