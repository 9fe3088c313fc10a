#pragma once

// The audio library: everything the player needs from sound, behind one
// interface. The real implementation decodes streams and tracker modules and
// mixes them to the sound server; tests use a scripted fake with a virtual
// clock.
//
// Opening a file answers a Track: the one owner of the channel it opened,
// which frees the channel when it is reset or destroyed. Each channel has a
// TrackId of its own, never handed out again in the run, which is what end
// callbacks carry. Positions and lengths are Frames of the device. Calls
// answer a Result that holds either their value or the reason they failed.

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ratio>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <utility>

namespace moxvale::playback {

enum class ChannelState : int {
  Stopped = 0,  // also the answer for a freed or unknown track
  Playing = 1,
  Stalled = 2,  // playing, but the decoder has not delivered in time
  Paused = 3,
};

enum class AudioError : int {
  Ok = 0,
  NoDevice,     // Init failed, or the library is not initialised
  FileOpen,     // the file could not be opened or read
  FileFormat,   // the file is not in a format this kind can decode
  BadHandle,    // the track holds no open channel
  NotPlaying,   // the request needs a playing channel
  BadPosition,  // a position outside the channel
  Unknown,
};

// A value, or the error that kept the call from producing it.
template <typename T>
using Result = tl::expected<T, AudioError>;
// Success, or the error of the call.
using Outcome = Result<void>;

inline tl::unexpected<AudioError> Failure(AudioError error) {
  return tl::unexpected<AudioError>(error);
}

// The device's sample rate; every channel is mixed at it.
inline constexpr std::int64_t kDeviceFramesPerSecond = 44100;
// Positions and lengths: frames of the device.
using Frames = std::chrono::duration<std::int64_t, std::ratio<1, kDeviceFramesPerSecond>>;

inline constexpr int kFftBins = 512;

// Which channel a track is, for comparing and for callbacks; it owns nothing.
// The default one names no channel.
class TrackId {
 public:
  constexpr TrackId() = default;
  constexpr explicit TrackId(std::uint64_t value) : value_(value) {}
  constexpr std::uint64_t value() const { return value_; }
  constexpr explicit operator bool() const { return value_ != 0; }
  friend constexpr auto operator<=>(TrackId, TrackId) = default;

 private:
  std::uint64_t value_ = 0;
};

struct TrackIdHash {
  std::size_t operator()(TrackId id) const { return std::hash<std::uint64_t>{}(id.value()); }
};

// Told which track reached the event it was registered for.
using TrackCallback = std::function<void(TrackId)>;

class AudioLibrary;

// The owner of one open channel. Resetting or destroying it stops and frees
// the channel; moving it hands the channel over. An empty Track (default, or
// moved from) holds none, and every call on it fails with BadHandle.
class Track {
 public:
  Track() = default;
  Track(Track&& other) noexcept
      : library_(std::exchange(other.library_, nullptr)), id_(std::exchange(other.id_, TrackId{})) {}
  Track& operator=(Track&& other) noexcept {
    if (this != &other) {
      Reset();
      library_ = std::exchange(other.library_, nullptr);
      id_ = std::exchange(other.id_, TrackId{});
    }
    return *this;
  }
  Track(const Track&) = delete;
  Track& operator=(const Track&) = delete;
  ~Track() { Reset(); }

  TrackId id() const { return id_; }
  explicit operator bool() const { return library_ != nullptr; }
  // Frees the channel now (a no-op on an empty Track).
  inline void Reset();

 private:
  friend class AudioLibrary;
  Track(AudioLibrary& library, TrackId id) : library_(&library), id_(id) {}

  AudioLibrary* library_ = nullptr;
  TrackId id_;
};

class AudioLibrary {
 public:
  virtual ~AudioLibrary() = default;

  // Opens the default output device: 44,100 Hz stereo. NoDevice when there
  // is none; every later open then fails with NoDevice.
  virtual Outcome Init() = 0;
  // Closes every channel and the device (Tracks still held free nothing
  // afterwards). No end callback runs once this returns.
  virtual void Free() = 0;

  // Opens a compressed or sampled audio file (mp3 mp1 mp2 ogg wav aiff).
  virtual Result<Track> OpenStream(const std::string& path) = 0;
  // Opens a tracker module (mo3 it xm s3m mtm mod umx), played once.
  virtual Result<Track> OpenModule(const std::string& path) = 0;

  // A hint: the file at `path` is opened next, by OpenModule when `module`,
  // else by OpenStream. A library may begin opening it now, off the
  // caller's thread, and hand what it opened to that call; an open of
  // anything else drops it. Nothing by default.
  virtual void OpenAhead(const std::string& /*path*/, bool /*module*/) {}

  // Stopped for an empty or freed track.
  virtual ChannelState State(const Track& track) = 0;
  // Starts or resumes; with restart, from the beginning.
  virtual Outcome Play(const Track& track, bool restart) = 0;
  // Pauses, keeping the position.
  virtual Outcome Pause(const Track& track) = 0;
  // Stops; a later Play without restart continues from the same position.
  virtual Outcome Stop(const Track& track) = 0;

  // Volume 0.0 to 1.0, applied at once.
  virtual Outcome SetVolume(const Track& track, float volume) = 0;
  // Slides the volume linearly to `target` over `duration`; returns at once.
  virtual Outcome SlideVolume(const Track& track, float target, std::chrono::milliseconds duration) = 0;

  // Registers the one end-of-track callback of a channel: called once when
  // it has played its last frame, on a thread of the library that is
  // neither the mixer's nor any caller's, with no lock of the library held,
  // so it may stop, free and open channels. Registering again replaces the
  // earlier registration rather than adding a second one. A channel freed
  // before its end is heard gets no callback.
  virtual Outcome SetEndSync(const Track& track, TrackCallback callback) = 0;

  // Writes kFftBins magnitudes of a Hann-windowed 1,024-frame FFT of the
  // channel's most recently heard frames. NotPlaying (and nothing written)
  // when the channel is not playing.
  virtual Outcome GetFft(const Track& track, std::span<float, kFftBins> out) = 0;

  // The position counts frames that have been heard, not decoded.
  virtual Result<Frames> Position(const Track& track) = 0;
  virtual Result<Frames> Length(const Track& track) = 0;
  // BadPosition outside 0 to the length.
  virtual Outcome SetPosition(const Track& track, Frames position) = 0;

  // Names the track now playing (valid UTF-8; empty when unknown) where the
  // desktop lists what plays, such as its volume mixer. Nothing by default.
  virtual void DescribeTrack(const std::string& /*title*/, const std::string& /*artist*/) {}

  // For tracks that follow each other without a gap. A library that decodes
  // ahead knows a channel's end well before it is heard (about its output's
  // buffer earlier): it calls `callback` once, on the thread of its end
  // callbacks, when the channel's decoder has reached its end. Registering
  // again replaces the registration. Unknown (never called) by default.
  virtual Outcome SetDecodedEndSync(const Track& /*track*/, TrackCallback /*callback*/) {
    return Failure(AudioError::Unknown);
  }
  // Plays `next` from its first frame right after the last frame of
  // `previous`, in the same mix. While `previous` has not reached its end
  // (paused, sent back by a seek) `next` waits; freeing `next` cancels it.
  // Unknown by default: the caller then starts `next` itself at the end.
  virtual Outcome PlayAfter(const Track& /*next*/, const Track& /*previous*/) {
    return Failure(AudioError::Unknown);
  }

 protected:
  friend class Track;
  // For implementations: the owner of the channel just opened as `id`.
  Track MakeTrack(TrackId id) { return Track(*this, id); }
  // Stops and frees the channel; called once per Track, by its owner.
  // Nothing happens when it is not open (any more).
  virtual void Release(TrackId id) = 0;
};

inline void Track::Reset() {
  if (library_ != nullptr) {
    std::exchange(library_, nullptr)->Release(std::exchange(id_, TrackId{}));
  }
}

}  // namespace moxvale::playback
