#pragma once

// The audio library: everything the player needs from sound, behind one
// interface. The real implementation decodes streams and tracker modules and
// mixes them to the sound server; tests use a scripted fake with a virtual
// clock. Channels are numbered handles; every call on a handle that is not
// open fails quietly (false, -1 or a stopped state) and records an error code
// for the calling thread.

#include <cstdint>
#include <span>
#include <string>

namespace moxvale::playback {

// A channel handle. 0 is never a channel: opening answers 0 on failure.
using Channel = std::uint32_t;

enum class ChannelState : int {
  Stopped = 0,  // also the answer for a freed or unknown handle
  Playing = 1,
  Stalled = 2,  // playing, but the decoder has not delivered in time
  Paused = 3,
};

enum class AudioError : int {
  Ok = 0,
  NoDevice,     // Init failed, or the library is not initialised
  FileOpen,     // the file could not be opened or read
  FileFormat,   // the file is not in a format this kind can decode
  BadHandle,    // the handle is not an open channel
  NotPlaying,   // the request needs a playing channel
  BadPosition,  // a position outside the channel
  Unknown,
};

// Called once when a channel has played its last frame, on a thread of the
// library that is neither the mixer's nor any caller's; it may stop, free and
// open channels.
using EndSyncProc = void (*)(Channel channel, void* user);

inline constexpr int kFftBins = 512;

class AudioLibrary {
 public:
  virtual ~AudioLibrary() = default;

  // Opens the default output device: 44,100 Hz stereo. False when there is
  // no device; every later open then fails with NoDevice.
  virtual bool Init() = 0;
  // Closes every channel and the device. No end callback runs once this
  // returns.
  virtual void Free() = 0;

  // Opens a compressed or sampled audio file (mp3 mp1 mp2 ogg wav aiff).
  virtual Channel OpenStream(const std::string& path) = 0;
  // Opens a tracker module (mo3 it xm s3m mtm mod umx), played once.
  virtual Channel OpenModule(const std::string& path) = 0;
  // Stops and releases a channel of either kind.
  virtual bool FreeChannel(Channel channel) = 0;

  // The error code of the last call made on this thread.
  virtual AudioError LastError() const = 0;

  virtual ChannelState State(Channel channel) = 0;
  // Starts or resumes; with restart, from the beginning.
  virtual bool Play(Channel channel, bool restart) = 0;
  // Pauses, keeping the position.
  virtual bool Pause(Channel channel) = 0;
  // Stops; a later Play without restart continues from the same position.
  virtual bool Stop(Channel channel) = 0;

  // Volume 0.0 to 1.0, applied at once.
  virtual bool SetVolume(Channel channel, float volume) = 0;
  // Slides the volume linearly to `target` over `durationMs`; returns at once.
  virtual bool SlideVolume(Channel channel, float target, std::uint32_t durationMs) = 0;

  // Registers the one end-of-track callback of a channel. It runs at most
  // once; registering again replaces the earlier registration rather than
  // adding a second one.
  virtual bool SetEndSync(Channel channel, EndSyncProc proc, void* user) = 0;

  // Writes kFftBins magnitudes of a Hann-windowed 1,024-frame FFT of the
  // channel's most recently heard frames. False (and nothing written) when the
  // channel is not playing.
  virtual bool GetFft(Channel channel, std::span<float, kFftBins> out) = 0;

  // Positions and lengths in bytes of the channel's output format; -1 on
  // failure. Position counts frames that have been heard, not decoded.
  virtual std::int64_t Position(Channel channel) = 0;
  virtual std::int64_t Length(Channel channel) = 0;
  virtual double BytesToSeconds(Channel channel, std::int64_t bytes) = 0;
  virtual std::int64_t SecondsToBytes(Channel channel, double seconds) = 0;
  virtual bool SetPosition(Channel channel, std::int64_t bytes) = 0;

  // Names the track now playing (valid UTF-8; empty when unknown) where the
  // desktop lists what plays, such as its volume mixer. Nothing by default.
  virtual void DescribeTrack(const std::string& /*title*/, const std::string& /*artist*/) {}

  // For tracks that follow each other without a gap. A library that decodes
  // ahead knows a channel's end well before it is heard (about its output's
  // buffer earlier): it calls `proc` once, on the thread of its end
  // callbacks, when the channel's decoder has reached its end. Registering
  // again replaces the registration. False (never called) by default.
  virtual bool SetDecodedEndSync(Channel /*channel*/, EndSyncProc /*proc*/, void* /*user*/) { return false; }
  // Plays `next` from its first frame right after the last frame of
  // `previous`, in the same mix. While `previous` has not reached its end
  // (paused, sent back by a seek) `next` waits; freeing `next` cancels it.
  // False by default: the caller then starts `next` itself at the end.
  virtual bool PlayAfter(Channel /*next*/, Channel /*previous*/) { return false; }
};

}  // namespace moxvale::playback
