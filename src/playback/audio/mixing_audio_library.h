#pragma once

// The real audio library: the channel table and the calls on it. Its parts
// each do one thing: the decoders (decoder.h), each channel's timeline
// (channel_timeline.h), the decoding thread that keeps every channel decoded
// ahead (decoding_thread.h), the mixer the output calls (mixer.h), the
// thread that times ends and runs end-of-track callbacks (end_notifier.h)
// and the spectrum of what is heard (spectrum_tap.h). This class opens and
// frees channels, changes their state, and tells the output what changed.
//
// Positions and lengths are frames of the device (44,100 Hz stereo, 32-bit
// float), the timeline every channel is mixed on.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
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

  Outcome Init() override;
  void Free() override;

  Result<Track> OpenStream(const std::string& path) override;
  Result<Track> OpenModule(const std::string& path) override;
  // Opens the file and its decoder on a thread of its own.
  void OpenAhead(const std::string& path, bool module) override;

  ChannelState State(const Track& track) override;
  Outcome Play(const Track& track, bool restart) override;
  Outcome Pause(const Track& track) override;
  Outcome Stop(const Track& track) override;

  Outcome SetVolume(const Track& track, float volume) override;
  Outcome SlideVolume(const Track& track, float target, std::chrono::milliseconds duration) override;

  Outcome SetEndSync(const Track& track, TrackCallback callback) override;

  Outcome GetFft(const Track& track, std::span<float, kFftBins> out) override;

  Result<Frames> Position(const Track& track) override;
  Result<Frames> Length(const Track& track) override;
  Outcome SetPosition(const Track& track, Frames position) override;
  void DescribeTrack(const std::string& title, const std::string& artist) override;
  Outcome SetDecodedEndSync(const Track& track, TrackCallback callback) override;
  Outcome PlayAfter(const Track& next, const Track& previous) override;

  // Opens a channel on a decoder made elsewhere (tests and benchmarks give
  // sources of their own); `name` stands for it in messages.
  Result<Track> AddChannel(std::unique_ptr<Decoder> decoder, std::string name);

 private:
  // The file OpenAhead is opening, until an open takes or drops it.
  struct OpenedAhead {
    std::string path;
    bool module = false;
    std::future<OpenResult> result;
  };

  // Never throws: a failed allocation fails the open.
  Result<Track> Open(const std::string& path, bool module);
  Result<Track> OpenChannel(const std::string& path, bool module);
  // The file's decoder, unless the file is not a regular file or is one
  // already refused and unchanged since.
  OpenResult OpenDecoder(const std::string& path, bool module);
  // Takes the open ahead out of the library, if there is one. Dropping it
  // waits for its thread.
  std::optional<OpenedAhead> TakeOpenedAhead();
  void Release(TrackId id) override;

  // Runs `action` on the channel under the table's mutex and answers its
  // result; BadHandle when the track is not open.
  template <typename Action>
  auto WithChannel(const Track& track, Action&& action) -> decltype(action(std::declval<ChannelRecord&>()));
  // Like WithChannel for calls that change what is heard: first takes back
  // the frames the output holds but nobody heard yet, so the change is heard
  // at once, and tells the output after.
  template <typename Action>
  Outcome ChangeChannel(const Track& track, Action&& action);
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
  std::mutex aheadMutex_;
  std::optional<OpenedAhead> ahead_;
  ChannelTable table_;
  EndNotifier ends_;
  DecodingThread decoding_;
  Mixer mixer_;
  SpectrumTap spectrum_;
};

}  // namespace moxvale::playback::audio
