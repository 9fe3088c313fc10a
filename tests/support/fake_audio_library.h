#pragma once

// A scripted stand-in for the audio library. Files are declared up front
// (kind, length, whether they open); positions move only when the test
// advances the virtual clock; channels end when the clock carries them past
// their length or when the test ends them by hand. Tests name channels by
// their TrackId (the engine's CurrentChannel()); the engine owns the Tracks. End callbacks are queued,
// never run inside the call that ended the channel: the test delivers them
// on its own thread, or the fake delivers them on a thread of its own, like
// the real library's callback thread. Every call is recorded.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "playback/audio_library.h"

namespace moxvale::test_support {

using playback::AudioError;
using playback::ChannelState;
using playback::Frames;
using playback::Outcome;
using playback::Result;
using playback::Track;
using playback::TrackCallback;
using Channel = playback::TrackId;

class FakeAudioLibrary final : public playback::AudioLibrary {
 public:
  enum class FileKind { Stream, Module };

  // The longest a test waits for another thread by default.
  static constexpr std::chrono::milliseconds kWaitLimit{5000};

  struct Call {
    std::string op;  // the interface's operation name, e.g. "OpenStream"
    Channel channel;
    double value = 0.0;  // the volume, restart flag, position in frames... as the op has one
    std::string path;
    std::uint32_t durationMs = 0;  // of a volume slide
    std::int64_t atMs = 0;         // virtual time of the call
  };

  // One end callback delivered, and what the callback did to channels.
  struct Delivery {
    Channel ended;
    std::vector<std::string> openedPaths;
    std::vector<Channel> freed;
  };

  FakeAudioLibrary() = default;
  ~FakeAudioLibrary() override;

  void AddFile(const std::string& path, FileKind kind, double seconds, bool openable = true);

  // Moves the virtual clock; playing channels advance and those that reach
  // their length end (their callbacks are queued).
  void AdvanceMs(std::int64_t ms);
  // Ends a channel now, wherever it is. Channels queued to follow it
  // (PlayAfter) start from their beginning.
  void EndChannel(Channel channel);
  // The channel's decoder has reached its end: its decoded-end callback is
  // queued with the end callbacks.
  void DecodeToEnd(Channel channel);
  // The channel PlayAfter queued `channel` behind, while it waits (else none).
  Channel FollowedBy(Channel channel) const;
  // Runs the queued end callbacks on the calling thread.
  void DeliverCallbacks();
  // From now on a thread of the fake delivers the callbacks, each once the
  // virtual clock has moved `lateMs` past the end, as a busy callback
  // thread would.
  void StartCallbackThread(std::int64_t lateMs = 0);
  // Waits until the callback thread has delivered everything queued so far,
  // due or not; false when it had not within `timeout`.
  bool WaitForCallbacks(std::chrono::milliseconds timeout = kWaitLimit);

  // From now on every open takes up to `duration` of real time, as on a
  // slow disk, or less when ReleaseOpens comes first.
  void HoldOpens(std::chrono::milliseconds duration);
  // Lets the held opens finish and later ones run at once.
  void ReleaseOpens();
  // Waits until `count` opens are being held at once; false when they were
  // not within `timeout`.
  bool WaitUntilOpening(int count = 1, std::chrono::milliseconds timeout = kWaitLimit);

  // The channel's decoder falls behind: a playing channel is Stalled, its
  // position holding, until it is played again.
  void Stall(Channel channel);

  void SetFft(const std::array<float, playback::kFftBins>& values);
  // Makes GetFft fail with `error` (Ok: succeed again).
  void FailFft(AudioError error);

  std::int64_t NowMs() const;
  std::vector<Call> Calls() const;
  std::size_t Count(const std::string& op) const;
  void ClearCalls();
  std::vector<Delivery> Deliveries() const;
  // Channels opened and not yet freed.
  std::vector<Channel> OpenChannels() const;
  std::optional<std::string> PathOf(Channel channel) const;
  std::optional<float> VolumeOf(Channel channel) const;
  // Releases of a channel that was released before.
  int DoubleFrees() const;

  // AudioLibrary
  Outcome Init() override;
  void Free() override;
  Result<Track> OpenStream(const std::string& path) override;
  Result<Track> OpenModule(const std::string& path) override;
  // Recorded with the value 1 for a module, 0 for a stream; opens nothing.
  void OpenAhead(const std::string& path, bool module) override;
  ChannelState State(const Track& track) override;
  Outcome Play(const Track& track, bool restart) override;
  Outcome Pause(const Track& track) override;
  Outcome Stop(const Track& track) override;
  Outcome SetVolume(const Track& track, float volume) override;
  Outcome SlideVolume(const Track& track, float target, std::chrono::milliseconds duration) override;
  Outcome SetEndSync(const Track& track, TrackCallback callback) override;
  Outcome GetFft(const Track& track, std::span<float, playback::kFftBins> out) override;
  Result<Frames> Position(const Track& track) override;
  Result<Frames> Length(const Track& track) override;
  Outcome SetPosition(const Track& track, Frames position) override;
  // Recorded with "title|artist" as its path.
  void DescribeTrack(const std::string& title, const std::string& artist) override;
  Outcome SetDecodedEndSync(const Track& track, TrackCallback callback) override;
  Outcome PlayAfter(const Track& next, const Track& previous) override;

 protected:
  // Recorded as "Release"; a channel Free closed is not open any more and
  // its release records nothing.
  void Release(Channel channel) override;

 private:
  // The virtual clock's milliseconds and frames both count whole ticks of
  // this, so positions move by exactly the time advanced.
  using Ticks = std::common_type_t<std::chrono::milliseconds, Frames>;

  struct File {
    FileKind kind;
    Frames length;
    bool openable;
  };
  struct Slide {
    float from;
    float to;
    std::int64_t startMs;
    std::int64_t durationMs;
  };
  struct ChannelData {
    std::string path;
    Ticks length{0};
    Ticks position{0};
    ChannelState state = ChannelState::Stopped;
    float volume = 1.0f;
    std::optional<Slide> slide;
    TrackCallback endSync;
    TrackCallback decodedEndSync;
    Channel follows;  // waits, not advancing, until that channel ends
  };
  struct PendingCallback {
    std::int64_t dueMs;
    Channel channel;
    TrackCallback callback;
  };

  void Record(std::string op, Channel channel, double value = 0.0, std::string path = {});
  Result<Track> Open(const std::string& op, const std::string& path, FileKind kind);
  // The open channel, or null.
  ChannelData* Find(Channel channel);
  // Records `op` on the track and runs `action` on its channel; BadHandle
  // when it is not open.
  template <typename Action>
  Outcome Change(const char* op, const Track& track, double value, Action&& action);
  void EndLocked(Channel channel, ChannelData& data);
  void Deliver(const PendingCallback& callback);
  void CallbackThreadMain();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool initialised_ = false;
  std::int64_t nowMs_ = 0;
  std::uint64_t nextHandle_ = 1;
  std::map<std::string, File> files_;
  std::map<Channel, ChannelData> channels_;
  std::vector<Channel> freed_;
  int doubleFrees_ = 0;
  std::vector<Call> calls_;
  std::vector<Delivery> deliveries_;
  std::deque<PendingCallback> pending_;
  bool delivering_ = false;
  std::optional<std::chrono::milliseconds> openHold_;
  int opensHeld_ = 0;
  std::int64_t lateMs_ = 0;
  bool stopThread_ = false;
  std::thread callbackThread_;
  std::array<float, playback::kFftBins> fft_{};
  AudioError fftError_ = AudioError::Ok;
};

}  // namespace moxvale::test_support
