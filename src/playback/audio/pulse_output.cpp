#include "playback/audio/pulse_output.h"

#include <algorithm>
#include <utility>

#include "playback/audio/decoder.h"

namespace moxvale::playback::audio {
namespace {

constexpr char kApplicationName[] = "Moxvale #2";
constexpr char kIconName[] = "moxvale2";
constexpr pa_usec_t kReconnectDelayUs = 500'000;
// Nothing has played for this long: cork. Far more than the margin, so only
// silence is left in the server's buffer.
constexpr pa_usec_t kCorkDelayUs = 500'000;
// Frames rendered per write: the server's requests are split into these.
constexpr std::int64_t kMaxChunkFrames = 8192;
// Carrying the clock forward further than this from the server's last answer
// would guess; the stream may have stopped meanwhile.
constexpr std::int64_t kMaxExtrapolationNs = 250'000'000;
// The timing is asked for again this long after the stream started or
// stopped, then after twice as long each time, up to the longest interval:
// often while the server's and our clocks settle, rarely once they agree.
constexpr pa_usec_t kFirstTimingIntervalUs = 10'000;
constexpr pa_usec_t kLongestTimingIntervalUs = 1'500'000;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::uint32_t Bytes(std::int64_t frames) {
  return static_cast<std::uint32_t>(frames * kBytesPerFrame);
}

}  // namespace

std::unique_ptr<PulseOutput> PulseOutput::StartConnecting() {
  std::unique_ptr<PulseOutput> output(new PulseOutput());
  if (output->loop_ == nullptr) {
    return nullptr;
  }
  // Making the context (reading the client configuration, setting up the
  // shared memory) takes a few milliseconds: the event loop's thread does
  // it, not the caller's.
  const pulse::LoopLock loopLock(output->loop_);
  pa_mainloop_api_once(
      pa_threaded_mainloop_get_api(output->loop_),
      [](pa_mainloop_api*, void* self) {
        auto& starting = *static_cast<PulseOutput*>(self);
        if (!starting.StartContext()) {
          starting.DropConnection();
        }
        starting.started_ = true;
        pa_threaded_mainloop_signal(starting.loop_, 0);
      },
      output.get());
  return output;
}

bool PulseOutput::WaitForServer(std::chrono::milliseconds timeout) {
  const pulse::LoopLock loopLock(loop_);
  // The state callback, the start and this timer all wake the wait below.
  pa_time_event* timer = After(static_cast<pa_usec_t>(timeout.count()) * 1000,
                               [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
                                 pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->loop_, 0);
                               });
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool present = false;
  for (;;) {
    // A failed attempt may already have been replaced by the next one.
    const pa_context_state_t state = !started_                   ? PA_CONTEXT_UNCONNECTED
                                     : context_.get() != nullptr ? pa_context_get_state(context_.get())
                                                                 : PA_CONTEXT_FAILED;
    present = !started_ || PA_CONTEXT_IS_GOOD(state);
    if (state == PA_CONTEXT_READY || !present || std::chrono::steady_clock::now() >= deadline) {
      break;
    }
    pa_threaded_mainloop_wait(loop_);
  }
  pa_threaded_mainloop_get_api(loop_)->time_free(timer);
  return present;
}

bool PulseOutput::Connected() const {
  const pulse::LoopLock loopLock(loop_);
  return context_ != nullptr && pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
}

PulseOutput::PulseOutput() : trackProps_(pa_proplist_new()) {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ != nullptr && pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

PulseOutput::~PulseOutput() {
  if (loop_ != nullptr) {
    {
      const pulse::LoopLock loopLock(loop_);
      if (reconnect_ != nullptr) {
        pa_threaded_mainloop_get_api(loop_)->time_free(reconnect_);
        reconnect_ = nullptr;
      }
      DropConnection();
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
}

bool PulseOutput::StartContext() {
  const pulse::ProplistPtr props(pa_proplist_new());
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, kApplicationName);
  pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ICON_NAME, kIconName);
  context_.reset(
      pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), kApplicationName, props.get()));
  if (context_ == nullptr) {
    return false;
  }
  pa_context_set_state_callback(context_.get(), &PulseOutput::OnContextState, this);
  // Never start a server: on a desktop one runs already (or is started by
  // its socket), and elsewhere the fallback output takes over.
  return pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

void PulseOutput::DropStream() {
  CancelCork();
  CancelTimingTimer();
  stream_.reset();
}

void PulseOutput::DropConnection() {
  DropStream();
  context_.reset();
}

void PulseOutput::ScheduleReconnect() {
  HeardFrames();  // brings heard_ up to the last instant the stream played
  {
    // Nothing is heard until a new stream plays: the clock holds, and the
    // new stream starts with the first frame not heard.
    const std::lock_guard lock(clockMutex_);
    sampledFrames_ = heard_;
    running_ = false;
    base_ = heard_;
    restartAt_ = heard_;
  }
  if (reconnect_ == nullptr) {
    reconnect_ = After(kReconnectDelayUs, &PulseOutput::OnReconnectTimer);
  }
}

pa_time_event* PulseOutput::After(pa_usec_t delayUs, pa_time_event_cb_t callback) {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  struct timeval when {};
  pa_timeval_add(pa_gettimeofday(&when), delayUs);
  return api->time_new(api, &when, callback, this);
}

void PulseOutput::OnReconnectTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                                   void* self) {
  auto& output = *static_cast<PulseOutput*>(self);
  api->time_free(event);
  output.reconnect_ = nullptr;
  output.DropConnection();
  if (!output.StartContext()) {
    output.ScheduleReconnect();
  }
}

void PulseOutput::OnContextState(pa_context* context, void* self) {
  auto& output = *static_cast<PulseOutput*>(self);
  pa_threaded_mainloop_signal(output.loop_, 0);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      if (output.render_ && output.stream_.get() == nullptr) {
        output.CreateStream();
      }
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      // Lost (the server went away) or never reached; Connect looks at the
      // state itself before anything was heard.
      output.ScheduleReconnect();
      break;
    default:
      break;
  }
}

bool PulseOutput::Open(Render render) {
  const pulse::LoopLock loopLock(loop_);
  render_ = std::move(render);
  playing_ = false;
  base_ = 0;
  written_ = 0;
  restartAt_ = kContinue;
  {
    const std::lock_guard lock(clockMutex_);
    sampledFrames_ = 0;
    running_ = false;
    writtenEnd_ = 0;
    heard_ = 0;
  }
  if (context_.get() != nullptr && pa_context_get_state(context_.get()) == PA_CONTEXT_READY) {
    CreateStream();
  }
  return true;
}

void PulseOutput::Close() {
  const pulse::LoopLock loopLock(loop_);
  DropStream();
  render_ = nullptr;
}

void PulseOutput::CreateStream() {
  const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kDeviceRate, kDeviceChannels};
  const pulse::ProplistPtr props(pa_proplist_copy(trackProps_.get()));
  pa_proplist_sets(props.get(), PA_PROP_MEDIA_ROLE, "music");
  stream_.reset(pa_stream_new_with_proplist(context_.get(), kApplicationName, &format, nullptr, props.get()));
  if (stream_.get() == nullptr) {
    return;
  }
  pa_stream_set_state_callback(stream_.get(), &PulseOutput::OnStreamState, this);
  pa_stream_set_write_callback(stream_.get(), &PulseOutput::OnWrite, this);
  pa_stream_set_latency_update_callback(stream_.get(), &PulseOutput::OnLatency, this);
  // An underrun stops the clock; playing starts again once the buffer is
  // filled. The timing is asked for at both.
  pa_stream_set_underflow_callback(stream_.get(), &PulseOutput::OnStartedOrStopped, this);
  pa_stream_set_started_callback(stream_.get(), &PulseOutput::OnStartedOrStopped, this);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = Bytes(kTargetFrames);
  // Playing starts (and, uncorked, starts again) as soon as the frames
  // written at once are there.
  attr.prebuf = Bytes(2 * kMarginFrames);
  attr.minreq = Bytes(kRequestFrames);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  // The server splits the target between its queue and the device, and
  // asks for a request's worth at a time; the clock is interpolated between
  // its timing answers, which the output asks for itself (none while
  // corked).
  // Corked and empty while nothing plays yet: the first Play writes the
  // track's first frames and then starts the stream, so they are the first
  // the server plays.
  corked_ = !playing_;
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                    (corked_ ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS));
  written_ = base_;
  if (pa_stream_connect_playback(stream_.get(), nullptr, &attr, flags, nullptr, nullptr) < 0) {
    ScheduleReconnect();
  }
}

void PulseOutput::OnStreamState(pa_stream* stream, void* self) {
  auto& output = *static_cast<PulseOutput*>(self);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_READY && output.playing_ && output.corked_) {
    // A Play came while the stream was being set up.
    output.FillWritable();
    output.Cork(false);
  } else if (state == PA_STREAM_READY) {
    output.RequestTiming();
  } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
    output.ScheduleReconnect();
  }
}

void PulseOutput::WriteChunk(std::int64_t frames, std::int64_t restartAt) {
  chunk_.resize(static_cast<std::size_t>(frames * kDeviceChannels));
  const std::int64_t start = render_(chunk_, restartAt);
  // The mixer may have gone back: the new frames replace the old from
  // `start` on.
  pa_stream_write(stream_.get(), chunk_.data(), chunk_.size() * sizeof(float), nullptr,
                  (start - written_) * kBytesPerFrame, PA_SEEK_RELATIVE);
  written_ = start + frames;
}

void PulseOutput::OnWrite(pa_stream*, std::size_t, void* self) {
  static_cast<PulseOutput*>(self)->FillWritable();
}

void PulseOutput::FillWritable() {
  // A corked stream with nothing playing stays as it is: silence rendered
  // now would only be written over (and heard before the track) at the
  // next Play.
  if (!render_ || stream_.get() == nullptr || (corked_ && !playing_)) {
    return;
  }
  // What the server asked for, plus what a rewrite took back: the server
  // counts frames written over as asked for again, and sends no request for
  // them.
  for (;;) {
    const std::size_t writable = pa_stream_writable_size(stream_.get());
    if (writable == static_cast<std::size_t>(-1) || writable < static_cast<std::size_t>(kBytesPerFrame)) {
      break;
    }
    const auto frames =
        std::min<std::int64_t>(kMaxChunkFrames, static_cast<std::int64_t>(writable) / kBytesPerFrame);
    WriteChunk(frames, std::exchange(restartAt_, kContinue));
  }
  SampleClock();
}

void PulseOutput::OnLatency(pa_stream*, void* self) {
  static_cast<PulseOutput*>(self)->SampleClock();
}

void PulseOutput::OnStartedOrStopped(pa_stream*, void* self) {
  static_cast<PulseOutput*>(self)->RequestTiming();
}

void PulseOutput::RequestTiming() {
  if (stream_.get() == nullptr || pa_stream_get_state(stream_.get()) != PA_STREAM_READY) {
    return;
  }
  // The answer reaches SampleClock through the latency callback.
  const pulse::OperationPtr asking(pa_stream_update_timing_info(stream_.get(), nullptr, nullptr));
  if (corked_) {
    // Stopped: one answer says where; nothing moves until the next start.
    CancelTimingTimer();
    return;
  }
  timingIntervalUs_ = kFirstTimingIntervalUs;
  if (timingTimer_ == nullptr) {
    timingTimer_ = After(timingIntervalUs_, &PulseOutput::OnTimingTimer);
  } else {
    struct timeval when {};
    pa_timeval_add(pa_gettimeofday(&when), timingIntervalUs_);
    pa_threaded_mainloop_get_api(loop_)->time_restart(timingTimer_, &when);
  }
}

void PulseOutput::OnTimingTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                                void* self) {
  auto& output = *static_cast<PulseOutput*>(self);
  if (output.corked_ || output.stream_.get() == nullptr) {
    output.CancelTimingTimer();
    return;
  }
  const pulse::OperationPtr asking(pa_stream_update_timing_info(output.stream_.get(), nullptr, nullptr));
  output.timingIntervalUs_ = std::min(2 * output.timingIntervalUs_, kLongestTimingIntervalUs);
  struct timeval when {};
  pa_timeval_add(pa_gettimeofday(&when), output.timingIntervalUs_);
  api->time_restart(event, &when);
}

void PulseOutput::CancelTimingTimer() {
  if (timingTimer_ != nullptr) {
    pa_threaded_mainloop_get_api(loop_)->time_free(timingTimer_);
    timingTimer_ = nullptr;
  }
}

void PulseOutput::SampleClock() {
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_.get());
  std::int64_t frames = 0;
  if (corked_) {
    // Stopped: the server's read index is where it goes on (the
    // interpolated time stays at the instant the cork was asked for).
    if (timing == nullptr || timing->read_index_corrupt != 0) {
      return;
    }
    frames = timing->read_index / kBytesPerFrame;
  } else {
    pa_usec_t usec = 0;
    if (pa_stream_get_time(stream_.get(), &usec) < 0) {
      return;
    }
    frames = static_cast<std::int64_t>(usec) * kDeviceRate / 1'000'000;
  }
  const std::lock_guard lock(clockMutex_);
  sampledFrames_ = base_ + frames;
  sampledAtNs_ = NowNs();
  running_ = !corked_ && timing != nullptr && timing->playing != 0;
  writtenEnd_ = written_;
}

std::int64_t PulseOutput::HeardFrames() const {
  const std::lock_guard lock(clockMutex_);
  std::int64_t frames = sampledFrames_;
  if (running_) {
    frames += std::min(NowNs() - sampledAtNs_, kMaxExtrapolationNs) * kDeviceRate / 1'000'000'000;
  }
  heard_ = std::max(heard_, std::min(frames, writtenEnd_));
  return heard_;
}

void PulseOutput::Changed(bool takenBack, bool playing) {
  const pulse::LoopLock loopLock(loop_);
  playing_ = playing;
  if (render_ && stream_.get() != nullptr && pa_stream_get_state(stream_.get()) == PA_STREAM_READY) {
    if (takenBack || (playing && corked_)) {
      // The first frames after the margin (or the stream's first frames)
      // at once, before the stream starts; the rest from the server's own
      // thread, so the caller does not render the whole buffer.
      WriteChunk(2 * kMarginFrames, std::exchange(restartAt_, kContinue));
      pa_mainloop_api_once(
          pa_threaded_mainloop_get_api(loop_),
          [](pa_mainloop_api*, void* self) { static_cast<PulseOutput*>(self)->FillWritable(); }, this);
    }
    if (playing) {
      CancelCork();
      if (corked_) {
        Cork(false);
      }
    } else if (!corked_ && corkTimer_ == nullptr) {
      // Once what still sounds has played out, only silence is left.
      corkTimer_ =
          After(kCorkDelayUs, [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            auto& output = *static_cast<PulseOutput*>(self);
            output.CancelCork();
            output.Cork(true);
          });
    }
    SampleClock();
  }
}

void PulseOutput::CancelCork() {
  if (corkTimer_ != nullptr) {
    pa_threaded_mainloop_get_api(loop_)->time_free(corkTimer_);
    corkTimer_ = nullptr;
  }
}

void PulseOutput::Cork(bool cork) {
  corked_ = cork;
  const pulse::OperationPtr corking(pa_stream_cork(stream_.get(), cork ? 1 : 0, nullptr, nullptr));
  // Asked after the cork, so the answer is where the server stopped (or
  // goes on).
  RequestTiming();
  if (cork) {
    // The clock stops here, not at the server's next answer.
    HeardFrames();
    const std::lock_guard lock(clockMutex_);
    sampledFrames_ = heard_;
    running_ = false;
  }
}

void PulseOutput::DescribeTrack(const std::string& title, const std::string& artist) {
  const pulse::LoopLock loopLock(loop_);
  const auto set = [this](const char* key, const std::string& value) {
    // The server takes only valid UTF-8; anything else leaves the key out.
    if (value.empty() || pa_proplist_sets(trackProps_.get(), key, value.c_str()) < 0) {
      pa_proplist_unset(trackProps_.get(), key);
    }
  };
  set(PA_PROP_MEDIA_TITLE, title);
  set(PA_PROP_MEDIA_ARTIST, artist);
  set(PA_PROP_MEDIA_NAME, title.empty() ? std::string(kApplicationName) : title);
  if (stream_.get() != nullptr && pa_stream_get_state(stream_.get()) == PA_STREAM_READY) {
    const pulse::OperationPtr updating(
        pa_stream_proplist_update(stream_.get(), PA_UPDATE_REPLACE, trackProps_.get(), nullptr, nullptr));
  }
}

}  // namespace moxvale::playback::audio
