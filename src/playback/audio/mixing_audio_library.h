#pragma once

// The real audio library: the channel table and the calls on it. Its parts
// each do one thing: the decoders (decoder.h), each channel's timeline
// (channel_timeline.h), the decoding thread that keeps every channel decoded
// ahead (decoding_thread.h), the mixer the output calls (mixer.h), the
// thread that times ends and runs end-of-track callbacks (end_notifier.h)
// and the spectrum of what is heard (spectrum_tap.h). This class opens and
// frees channels, changes their state, and tells the output what changed.
//
// Positions and lengths are bytes of the device format: frames x 2 channels x
// 4 bytes (32-bit float) at 44,100 Hz, so one second is 352,800 bytes.

#include <atomic>
#include <memory>
#include <string>

#include "playback/audio/channel_table.h"
#include "playback/audio/decoder.h"
#include "playback/audio/decoding_thread.h"
#include "playback/audio/end_notifier.h"
#include "playback/audio/mixer.h"
#include "playback/audio/output.h"
#include "playback/audio/spectrum_tap.h"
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
  bool SetDecodedEndSync(Channel channel, EndSyncProc proc, void* user) override;
  bool PlayAfter(Channel next, Channel previous) override;

  // Opens a channel on a decoder made elsewhere (tests and benchmarks give
  // sources of their own); `name` stands for it in messages.
  Channel AddChannel(std::unique_ptr<Decoder> decoder, std::string name);

 private:
  // Never throws: a failed allocation fails the open.
  Channel Open(const std::string& path, bool module);
  Channel OpenChannel(const std::string& path, bool module);
  // The file's decoder, unless the file is not a regular file or is one
  // already refused and unchanged since.
  OpenResult OpenDecoder(const std::string& path, bool module);
  // Runs `action` on the channel under the table's mutex with the error
  // cleared; `failed` (and BadHandle) when the handle is not open.
  template <typename Result, typename Action>
  Result WithChannel(Channel channel, Result failed, Action&& action);
  // Like WithChannel for calls that change what is heard: first takes back
  // the frames the output holds but nobody heard yet, so the change is heard
  // at once, and tells the output after.
  template <typename Action>
  bool ChangeChannel(Channel channel, Action&& action);
  // Requires the table's mutex. The decoding thread seeks and fills; until
  // then the channel is silent (the output takes that back once the frames
  // come).
  void SeekTo(ChannelRecord& data, std::int64_t frame);
  // Requires the table's mutex. A channel queued after another whose end is
  // not mixed yet (or that was freed before it): it does not play yet.
  bool WaitsToFollow(const ChannelRecord& data) const;
  // Without the table's mutex: tells the output what changed (frames taken
  // back, whether anything plays).
  void TellOutput();

  std::unique_ptr<Output> output_;
  std::atomic<bool> initialized_{false};
  RefusedFiles refused_;
  ChannelTable table_;
  EndNotifier ends_;
  DecodingThread decoding_;
  Mixer mixer_;
  SpectrumTap spectrum_;
};

}  // namespace moxvale::playback::audio
