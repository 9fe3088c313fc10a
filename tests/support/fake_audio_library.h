#pragma once

// A scripted stand-in for the audio library. Files are declared up front
// (kind, length, whether they open); positions move only when the test
// advances the virtual clock; channels end when the clock carries them past
// their length or when the test ends them by hand. End callbacks are queued,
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
#include <vector>

#include "playback/audio_library.h"

namespace moxvale::test_support {

using playback::AudioError;
using playback::Channel;
using playback::ChannelState;
using playback::EndSyncProc;

class FakeAudioLibrary final : public playback::AudioLibrary {
 public:
  enum class FileKind { Stream, Module };

  // The longest a test waits for another thread by default.
  static constexpr std::chrono::milliseconds kWaitLimit{5000};

  // 44,100 Hz stereo 16-bit: the byte format of positions and lengths.
  static constexpr std::int64_t kBytesPerSecond = 44100 * 4;

  struct Call {
    std::string op;  // the interface's operation name, e.g. "OpenStream"
    Channel channel = 0;
    double value = 0.0;  // the volume, restart flag, position... as the op has one
    std::string path;
    std::uint32_t durationMs = 0;  // of a volume slide
    std::int64_t atMs = 0;         // virtual time of the call
  };

  // One end callback delivered, and what the callback did to channels.
  struct Delivery {
    Channel ended = 0;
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
  // The channel PlayAfter queued `channel` behind, while it waits (else 0).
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
  // FreeChannel calls on a handle that was freed before.
  int DoubleFrees() const;

  // AudioLibrary
  bool Init() override;
  void Free() override;
  Channel OpenStream(const std::string& path) override;
  Channel OpenModule(const std::string& path) override;
  bool FreeChannel(Channel channel) override;
  AudioError LastError() const override;
  ChannelState State(Channel channel) override;
  bool Play(Channel channel, bool restart) override;
  bool Pause(Channel channel) override;
  bool Stop(Channel channel) override;
  bool SetVolume(Channel channel, float volume) override;
  bool SlideVolume(Channel channel, float target, std::uint32_t durationMs) override;
  bool SetEndSync(Channel channel, EndSyncProc proc, void* user) override;
  bool GetFft(Channel channel, std::span<float, playback::kFftBins> out) override;
  std::int64_t Position(Channel channel) override;
  std::int64_t Length(Channel channel) override;
  double BytesToSeconds(Channel channel, std::int64_t bytes) override;
  std::int64_t SecondsToBytes(Channel channel, double seconds) override;
  bool SetPosition(Channel channel, std::int64_t bytes) override;
  // Recorded with "title|artist" as its path.
  void DescribeTrack(const std::string& title, const std::string& artist) override;
  bool SetDecodedEndSync(Channel channel, EndSyncProc proc, void* user) override;
  bool PlayAfter(Channel next, Channel previous) override;

 private:
  struct File {
    FileKind kind;
    std::int64_t lengthBytes;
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
    std::int64_t lengthBytes = 0;
    std::int64_t positionBytes = 0;
    ChannelState state = ChannelState::Stopped;
    float volume = 1.0f;
    std::optional<Slide> slide;
    EndSyncProc endSync = nullptr;
    void* endSyncUser = nullptr;
    EndSyncProc decodedEndSync = nullptr;
    void* decodedEndUser = nullptr;
    Channel follows = 0;  // waits, not advancing, until that channel ends
  };
  struct PendingCallback {
    std::int64_t dueMs;
    Channel channel;
    EndSyncProc proc;
    void* user;
  };

  void Record(std::string op, Channel channel, double value = 0.0, std::string path = {});
  Channel Open(const std::string& op, const std::string& path, FileKind kind);
  // The open channel, or null with BadHandle as this thread's error.
  ChannelData* Find(Channel channel);
  void EndLocked(Channel channel, ChannelData& data);
  void Deliver(const PendingCallback& callback);
  void CallbackThreadMain();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool initialised_ = false;
  std::int64_t nowMs_ = 0;
  Channel nextHandle_ = 1;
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
