#pragma once

// The real audio library: decoders for streams and modules, a decoding thread
// that keeps every channel decoded ahead, a mixer that sums what is decoded
// into the output, and a thread of its own that notices when a channel's end
// is heard and runs its end-of-track callback.
//
// Positions and lengths are bytes of the device format: frames x 2 channels x
// 4 bytes (32-bit float) at 44,100 Hz, so one second is 352,800 bytes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "playback/audio/decoder.h"
#include "playback/audio/fft.h"
#include "playback/audio/output.h"
#include "playback/audio_library.h"

namespace moxvale::playback::audio {

class MixingAudioLibrary final : public AudioLibrary {
 public:
  // Plays into `output`: the sound server or device, or a ManualOutput in tests.
  explicit MixingAudioLibrary(std::unique_ptr<Output> output);
  MixingAudioLibrary(const MixingAudioLibrary&) = delete;
  MixingAudioLibrary& operator=(const MixingAudioLibrary&) = delete;
  ~MixingAudioLibrary() override;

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

  bool GetFft(Channel channel, std::span<float, kFftBins> out) override;

  std::int64_t Position(Channel channel) override;
  std::int64_t Length(Channel channel) override;
  double BytesToSeconds(Channel channel, std::int64_t bytes) override;
  std::int64_t SecondsToBytes(Channel channel, double seconds) override;
  bool SetPosition(Channel channel, std::int64_t bytes) override;
  void DescribeTrack(const std::string& title, const std::string& artist) override;

  // Opens a channel on a decoder made elsewhere (tests and benchmarks give
  // sources of their own); `name` stands for it in messages.
  Channel AddChannel(std::unique_ptr<Decoder> decoder, std::string name);

 private:
  struct ChannelData;
  struct PendingEnd {
    Channel channel;
    EndSyncProc proc;
    void* user;
  };
  using ChannelPtr = std::shared_ptr<ChannelData>;

  // Never throws: a failed allocation fails the open.
  Channel Open(const std::string& path, bool module);
  Channel OpenChannel(const std::string& path, bool module);
  // The file's decoder, unless the file is not a regular file or is one
  // already refused and unchanged since.
  OpenResult OpenDecoder(const std::string& path, bool module);
  ChannelPtr Find(Channel channel);  // requires stateMutex_
  ChannelPtr FindShared(Channel channel);
  // Runs `action` on the channel under stateMutex_ with the error cleared;
  // `failed` (and BadHandle) when the handle is not open.
  template <typename Result, typename Action>
  Result WithChannel(Channel channel, Result failed, Action&& action);
  // Like WithChannel for calls that change what is heard: first takes back
  // the frames the output holds but nobody heard yet, so the change is heard
  // at once.
  template <typename Action>
  bool ChangeChannel(Channel channel, Action&& action);
  // Requires stateMutex_.
  bool SeekTo(ChannelData& data, std::int64_t frame);
  // Requires stateMutex_. Forgets what was mixed beyond the output's margin.
  void TakeBackUnheard();
  void TakeBackTo(std::int64_t frame);
  // Without stateMutex_: tells the output what changed (frames taken back,
  // whether anything plays).
  void TellOutput();

  // Answers the device frame of out's first frame.
  std::int64_t Mix(std::span<float> out, std::int64_t restartAt);
  // True when it mixed the channel's last frame.
  bool MixChannel(ChannelData& data, std::span<float> out, std::int64_t deviceFrame);
  // Marks the channel stopped once its end was heard; true when a callback was queued.
  bool FinishIfHeard(Channel channel, ChannelData& data, std::int64_t heard);
  bool Ended(const ChannelData& data, std::int64_t heard) const;

  // The decoding thread: fills the channel that is least far ahead, seeks
  // first, and idles when every channel is full or decoded to its end.
  struct DecodeWork {
    ChannelPtr channel;
    std::int64_t seek;  // -1: read on from where the decoder is
    std::uint64_t generation;
    std::int64_t frames;
  };
  void RunDecoding();
  std::optional<DecodeWork> NextDecodeWork();  // requires stateMutex_
  // True when it took back frames the output must be told of.
  bool Decode(const DecodeWork& work);
  void WakeDecoder();
  // Until the decoding thread has nothing left to fill (outputs pulled by hand).
  void WaitForDecoding();
  void StopDecodingThread();

  void RunCallbacks();
  // Queues the callbacks of the ends heard by now and answers how long
  // until the next end still to come is heard.
  std::chrono::nanoseconds FinishHeardEnds();
  void StopCallbackThread();

  std::unique_ptr<Output> output_;
  std::atomic<bool> initialized_{false};
  RefusedFiles refused_;

  // Guards the channel table and every channel's play state, volume and
  // timeline. Held only for short bookkeeping, never while a file is read, a
  // decoder is made, seeks or is destroyed, or an FFT runs; the mixer holds
  // it through one pass.
  std::mutex stateMutex_;
  std::unordered_map<Channel, ChannelPtr> channels_;
  std::int64_t mixedFrames_ = 0;  // device frame of the next frame to mix
  bool tookBack_ = false;         // frames were taken back since the output was told
  bool underran_ = false;         // a channel ran dry in this pass: a notice waits

  // The decoding thread's wake-ups: each wake takes a ticket; the thread
  // records the last ticket after which it found nothing to do.
  std::mutex decodeWakeMutex_;
  std::condition_variable decodeWake_;
  std::condition_variable decodeIdle_;
  std::uint64_t decodeWakes_ = 0;
  std::uint64_t decodeIdleAt_ = 0;
  bool stopDecoding_ = false;
  std::thread decodeThread_;
  std::vector<float> decodeScratch_;  // the decoding thread's own

  // End-of-track callbacks waiting for the callback thread.
  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::vector<PendingEnd> queue_;
  std::vector<std::string> notices_;  // channels that ran dry, to be said on stderr
  bool endMixed_ = false;             // a channel's last frame was mixed: its end is to be timed
  bool stopCallbacks_ = false;
  std::thread callbackThread_;

  // One FFT at a time; the mixer never takes this lock.
  std::mutex fftMutex_;
  std::unique_ptr<SpectrumAnalyzer> analyzer_;
  std::array<float, kFftFrames> fftInput_{};
};

}  // namespace moxvale::playback::audio
