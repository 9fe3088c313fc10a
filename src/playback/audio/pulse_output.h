#pragma once

// The sound server through the PulseAudio protocol (served by PulseAudio
// itself and by PipeWire's pipewire-pulse): one playback stream with a deep
// buffer, filled from the mixer when the server asks, so the server and the
// mixer both sleep for most of a buffer at a time.
//
// The heard count comes from the server's own timing of the stream, sampled
// whenever the server answers and carried forward with the clock in
// between, so reading it never waits for the server's event loop. Frames the
// server holds beyond RewindMargin() can be written over: the mixer renders
// them again after a pause, seek or volume change, and the server plays the
// new frames in place of the old.
//
// Half a second after the last channel stopped playing, the stream is
// corked: the server stops asking and sleeps.
//
// The output asks for the server's timing itself: at once whenever the
// stream is set up, starts or stops (corked or run dry), and then after an
// interval that doubles up to a second and a half while the stream moves.
// A corked stream is asked once, for where it stopped, and then not again,
// so a paused player wakes nobody.
//
// When the connection is lost (the server restarted), the output connects
// again every half second and goes on from the last frame heard.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "playback/audio/output.h"
#include "playback/audio/pulse_handles.h"

namespace moxvale::playback::audio {

class PulseOutput final : public Output {
 public:
  // The stream's target buffer, the size of the server's requests, and how
  // far after the heard frame written frames stay in place.
  static constexpr std::int64_t kTargetFrames = 44100 * 400 / 1000;
  static constexpr std::int64_t kRequestFrames = 44100 * 100 / 1000;
  static constexpr std::int64_t kMarginFrames = 44100 * 20 / 1000;

  // Starts connecting to the default server (never starting one) and
  // returns at once, so the connection is made while the caller goes on.
  // Null when the output's event loop cannot run.
  static std::unique_ptr<PulseOutput> StartConnecting();
  // Waits at most `timeout` for the server to answer. False when there is
  // no server (nothing listens, or the connection failed). A server that
  // takes connections but has not answered by then (busy, or hung) counts
  // as there: the output plays once it answers, and connects again if it
  // gives up.
  bool WaitForServer(std::chrono::milliseconds timeout);

  // Whether the server has answered.
  bool Connected() const;

  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;
  ~PulseOutput() override;

  bool Open(Render render) override;
  void Close() override;
  std::int64_t HeardFrames() const override;
  std::int64_t RewindMargin() const override { return kMarginFrames; }
  void Changed(bool takenBack, bool playing) override;

  // The stream's media.title and media.artist (empty leaves one out), which
  // the desktop's volume mixer shows.
  void DescribeTrack(const std::string& title, const std::string& artist) override;

 private:
  PulseOutput();

  // Everything below runs in the server's event loop or under its lock.
  bool StartContext();
  void DropStream();
  void DropConnection();
  // A one-time timer of the event loop, calling back with this output.
  pa_time_event* After(pa_usec_t delayUs, pa_time_event_cb_t callback);
  void ScheduleReconnect();
  void CreateStream();
  // Renders `frames` frames and writes them where the mixer says they go.
  void WriteChunk(std::int64_t frames, std::int64_t restartAt);
  void Cork(bool cork);
  void CancelCork();
  // Writes as much as the server takes now.
  void FillWritable();
  void SampleClock();
  // Asks the server for the stream's timing now and, while the stream is
  // not corked, again after the first interval.
  void RequestTiming();
  void CancelTimingTimer();

  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnWrite(pa_stream* stream, std::size_t bytes, void* self);
  static void OnLatency(pa_stream* stream, void* self);
  static void OnStartedOrStopped(pa_stream* stream, void* self);
  static void OnTimingTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);
  static void OnReconnectTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                               void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pulse::ContextPtr context_;
  pulse::StreamPtr stream_;
  bool started_ = false;  // the first connection has been tried
  pa_time_event* reconnect_ = nullptr;
  pa_time_event* corkTimer_ = nullptr;    // corks once nothing has played for a while
  pa_time_event* timingTimer_ = nullptr;  // asks for the timing again while the stream moves
  pa_usec_t timingIntervalUs_ = 0;        // until the timing timer's next request
  pulse::ProplistPtr trackProps_;         // media.title / media.artist of the track
  Render render_;
  std::vector<float> chunk_;
  // Device frame of the stream's first frame (frames before it were heard
  // on a stream that is gone), and the device frame after the last one
  // written. Event loop only.
  std::int64_t base_ = 0;
  std::int64_t written_ = 0;
  std::int64_t restartAt_ = kContinue;  // the first render on a new stream goes back here
  bool corked_ = false;                 // held while nothing plays
  bool playing_ = false;                // a channel plays, as last told

  // The last sample of the server's clock: device frames heard at a steady
  // clock instant, and whether the stream was moving then.
  mutable std::mutex clockMutex_;
  std::int64_t sampledFrames_ = 0;
  std::int64_t sampledAtNs_ = 0;
  bool running_ = false;
  std::int64_t writtenEnd_ = 0;     // written_, for readers outside the loop
  mutable std::int64_t heard_ = 0;  // the last answer; answers never go back
};

}  // namespace moxvale::playback::audio
