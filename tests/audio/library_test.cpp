#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <set>
#include <thread>
#include <utility>

#include "audio/rig.h"

namespace moxvale::playback::audio::testing {
namespace {

constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// A ramp that tells frames apart: left is +v, right is -v.
float Ramp(std::int64_t i, int c) {
  const float v = static_cast<float>(i % 4096) / 8192.0f;
  return c == 0 ? v : -v;
}
float Dc(std::int64_t, int) {
  return 1.0f;
}

// A server buffer deep enough to hold 8,192 frames, which can take back all
// but the 256 after the heard one.
constexpr std::int64_t kLatency = 8192;
constexpr std::int64_t kMargin = 256;

class LibraryTest : public ::testing::Test {
 protected:
  Track OpenPlaying(Rig& rig, const std::string& path) {
    EXPECT_TRUE(rig.library.Init());
    Track channel = Opened(rig.library.OpenStream(path));
    EXPECT_TRUE(channel) << path;
    EXPECT_TRUE(rig.library.Play(channel, false));
    return channel;
  }

  // The ramp playing on a rig with the deep buffer, `frames` frames pulled.
  Track PlayRampDeep(Rig& rig, std::int64_t frames) {
    const std::string path = dir_.File("ramp.wav");
    WriteSound(path, kWavFloat, 44100, 2, 40000, Ramp);
    Track channel = OpenPlaying(rig, path);
    rig.Pull(static_cast<std::size_t>(frames));
    return channel;
  }

  TempDir dir_;
};

// Every format reports its exact length in device frames, and the channel
// stops exactly when that many frames have been heard.
TEST_F(LibraryTest, LengthsAreExactPerFormatAndRate) {
  struct Case {
    const char* name;
    int format;
    int rate;
    int channels;
    std::int64_t frames;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"pcm.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 10000, 10000},
      {"mono22k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 10000, 20000},
      {"rate48k.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 12000, 11025},
      {"pcm.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100, 2, 10000, 10000},
      {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 10000, 10000},
      {"layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 10000, 10000},
      {"mono22k.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 1, 10000, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File(c.name);
    WriteSound(path, c.format, c.rate, c.channels, c.frames,
               [](std::int64_t i, int) { return 0.5f * std::sin(static_cast<float>(i) * 0.05f); });
    Rig rig;
    Track channel = OpenPlaying(rig, path);
    ASSERT_EQ(FramesOf(rig.library.Length(channel)), c.expected);
    rig.Pull(static_cast<std::size_t>(c.expected - 1));
    EXPECT_EQ(rig.library.State(channel), ChannelState::Playing);
    rig.Pull(1);
    EXPECT_EQ(rig.library.State(channel), ChannelState::Stopped);
    EXPECT_EQ(FramesOf(rig.library.Position(channel)), c.expected);
  }
}

// MPEG layer II written by sox (twolame); libsndfile has no layer I/II writer.
TEST_F(LibraryTest, LayerTwoStreamPlaysToItsEnd) {
  const std::string wav = dir_.File("source.wav");
  const std::string mp2 = dir_.File("layer2.mp2");
  WriteSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 11520, Ramp);
  const std::string command = "sox -q '" + wav + "' '" + mp2 + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    GTEST_SKIP() << "sox cannot write MPEG layer II here";
  }
  Rig rig;
  Track channel = OpenPlaying(rig, mp2);
  const std::int64_t length = FramesOf(rig.library.Length(channel));
  // Layer II frames hold 1,152 samples; the decoder may add the encoder's padding.
  EXPECT_GE(length, 11520);
  EXPECT_LE(length, 11520 + 2 * 1152);
  rig.Pull(static_cast<std::size_t>(length));
  EXPECT_EQ(rig.library.State(channel), ChannelState::Stopped);
}

// Other rates are resampled, not stretched: a 1 kHz tone stays at 1 kHz and
// mono reaches both sides.
TEST_F(LibraryTest, ResamplesOtherRatesAndSpreadsMono) {
  for (const int rate : {22050, 48000}) {
    SCOPED_TRACE(rate);
    const std::string path = dir_.File("tone" + std::to_string(rate) + ".wav");
    WriteSound(path, kWavFloat, rate, 1, rate / 2, [rate](std::int64_t i, int) {
      return 0.5f *
             static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate));
    });
    Rig rig;
    Track channel = OpenPlaying(rig, path);
    const std::vector<float> out = rig.Pull(kDeviceRate / 4);
    int crossings = 0;
    float peak = 0.0f;
    // Skip the first frames where the resampler's filter settles.
    for (std::size_t i = 200; i + 1 < out.size() / 2; ++i) {
      ASSERT_FLOAT_EQ(out[2 * i], out[2 * i + 1]);
      crossings += (out[2 * i] < 0.0f) != (out[2 * i + 2] < 0.0f);
      peak = std::max(peak, std::abs(out[2 * i]));
    }
    // 1 kHz over (11,025 - 201) frames: about 491 zero crossings.
    EXPECT_NEAR(crossings, 2.0 * 1000.0 * (kDeviceRate / 4 - 201) / kDeviceRate, 3.0);
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    // Seeking maps back to the file's own rate, up to the very end.
    ASSERT_TRUE(rig.library.SetPosition(channel, rig.library.Length(channel).value()));
    rig.Pull(1);
    EXPECT_EQ(rig.library.State(channel), ChannelState::Stopped);
  }
}

TEST_F(LibraryTest, PlaysSamplesExactlyAndSeeksToTheFrame) {
  const std::string path = dir_.File("ramp.wav");
  WriteSound(path, kWavFloat, 44100, 2, 20000, Ramp);
  Rig rig;
  Track channel = OpenPlaying(rig, path);
  std::vector<float> out = rig.Pull(100);
  for (std::int64_t i = 0; i < 100; ++i) {
    ASSERT_EQ(out[static_cast<std::size_t>(2 * i)], Ramp(i, 0));
    ASSERT_EQ(out[static_cast<std::size_t>(2 * i + 1)], Ramp(i, 1));
  }
  ASSERT_TRUE(rig.library.SetPosition(channel, Frames{15001}));
  EXPECT_EQ(FramesOf(rig.library.Position(channel)), 15001);
  out = rig.Pull(2);
  EXPECT_EQ(out[0], Ramp(15001, 0));
  EXPECT_EQ(out[2], Ramp(15002, 0));

  EXPECT_EQ(ErrorOf(rig.library.SetPosition(channel, Frames{20001})), AudioError::BadPosition);
  EXPECT_EQ(ErrorOf(rig.library.SetPosition(channel, Frames{-1})), AudioError::BadPosition);
  EXPECT_EQ(FramesOf(rig.library.Position(channel)), 15003);
}

// Positions count frames of the device whatever the file's rate: 100 frames
// at 22,050 Hz last 200 of them, 1/220.5 of a second.
TEST_F(LibraryTest, PositionsAreFramesAtTheDeviceRate) {
  const std::string path = dir_.File("short.wav");
  WriteSound(path, kWavFloat, 22050, 1, 100, Dc);
  Rig rig;
  Track channel = OpenPlaying(rig, path);
  const Result<Frames> length = rig.library.Length(channel);
  ASSERT_TRUE(length);
  EXPECT_EQ(length->count(), 200);
  EXPECT_DOUBLE_EQ(std::chrono::duration<double>(*length).count(), 200.0 / 44100.0);
  ASSERT_TRUE(rig.library.SetPosition(channel, Frames{150}));
  EXPECT_EQ(FramesOf(rig.library.Position(channel)), 150);
  EXPECT_EQ(ErrorOf(rig.library.Length(Track{})), AudioError::BadHandle);
  EXPECT_EQ(ErrorOf(rig.library.Position(Track{})), AudioError::BadHandle);
}

// Position counts what the listener heard: frames still queued in the device
// do not count, and a paused channel keeps its place.
TEST_F(LibraryTest, PositionFollowsHeardFramesThroughPauseStopAndRestart) {
  const std::string path = dir_.File("ramp.wav");
  WriteSound(path, kWavFloat, 44100, 2, 40000, Ramp);
  Rig rig(/*latencyFrames=*/1500);
  ASSERT_TRUE(rig.library.Init());
  Track channel = Opened(rig.library.OpenStream(path));
  EXPECT_EQ(rig.library.State(channel), ChannelState::Stopped);
  ASSERT_TRUE(rig.library.Play(channel, false));
  EXPECT_EQ(rig.library.State(channel), ChannelState::Playing);

  rig.Pull(1024);
  EXPECT_EQ(FramesOf(rig.library.Position(channel)), 0);
  rig.Pull(1024);
  EXPECT_EQ(FramesOf(rig.library.Position(channel)), 2048 - 1500);

  ASSERT_TRUE(rig.library.Pause(channel));
  EXPECT_EQ(rig.library.State(channel), ChannelState::Paused);
  // The frames already queued play out; then the position holds.
  rig.Pull(2048);
  EXPECT_EQ(FramesOf(rig.library.Position(channel)), 2048);
  rig.Pull(4096);
  EXPECT_EQ(FramesOf(rig.library.Position(channel)), 2048);
  EXPECT_EQ(ErrorOf(rig.library.Pause(channel)), AudioError::NotPlaying);

  ASSERT_TRUE(rig.library.Play(channel, false));
  std::vector<float> out = rig.Pull(1);
  EXPECT_EQ(out[0], Ramp(2048, 0));

  ASSERT_TRUE(rig.library.Stop(channel));
  EXPECT_EQ(rig.library.State(channel), ChannelState::Stopped);
  rig.Pull(4096);
  ASSERT_TRUE(rig.library.Play(channel, false));
  out = rig.Pull(1);
  EXPECT_EQ(out[0], Ramp(2049, 0));

  ASSERT_TRUE(rig.library.Play(channel, true));
  EXPECT_EQ(FramesOf(rig.library.Position(channel)), 0);
  out = rig.Pull(1);
  EXPECT_EQ(out[0], Ramp(0, 0));
}

// With a server buffer deep enough to hold 8,192 frames, what the output can
// still take back (all but 256 frames after the heard one) is mixed again:
// pause, resume, seek and volume are heard 256 frames after the call, no frame
// is lost or repeated, and positions and the end stay exact.
TEST_F(LibraryTest, DeepBufferHearsChangesAfterTheMarginWithoutLosingFrames) {
  Rig rig(kLatency, true, kMargin);
  Track channel = PlayRampDeep(rig, kLatency + 4096);
  ASSERT_EQ(FramesOf(rig.library.Position(channel)), 4096);

  ASSERT_TRUE(rig.library.Pause(channel));
  // The frames rendered after the margin are taken back: silence follows.
  EXPECT_EQ(rig.Pull(1)[0], 0.0f);
  rig.Pull(2 * kLatency);
  EXPECT_EQ(FramesOf(rig.library.Position(channel)), 4096 + kMargin);

  ASSERT_TRUE(rig.library.Play(channel, false));
  std::vector<float> out = rig.Pull(kLatency);
  for (std::int64_t i = 0; i < kLatency; ++i) {
    ASSERT_EQ(out[static_cast<std::size_t>(2 * i)], Ramp(4096 + kMargin + i, 0)) << i;
  }
  const std::int64_t heard = FramesOf(rig.library.Position(channel));
  EXPECT_EQ(heard, 4096 + kLatency);

  ASSERT_TRUE(rig.library.SetVolume(channel, 0.5f));
  out = rig.Pull(1);
  EXPECT_EQ(out[0], 0.5f * Ramp(heard + kMargin, 0));

  ASSERT_TRUE(rig.library.SetPosition(channel, Frames{30000}));
  EXPECT_EQ(FramesOf(rig.library.Position(channel)), 30000);
  EXPECT_EQ(rig.Pull(1)[0], 0.5f * Ramp(30000, 0));
  rig.Pull(static_cast<std::size_t>(kMargin - 1));
  EXPECT_EQ(FramesOf(rig.library.Position(channel)), 30000);
  rig.Pull(100);
  EXPECT_EQ(FramesOf(rig.library.Position(channel)), 30100);

  // The end is heard exactly when the last frame is.
  rig.Pull(static_cast<std::size_t>(40000 - 30100 - 1));
  EXPECT_EQ(rig.library.State(channel), ChannelState::Playing);
  rig.Pull(1);
  EXPECT_EQ(rig.library.State(channel), ChannelState::Stopped);
  EXPECT_EQ(rig.library.Position(channel), rig.library.Length(channel));

  // A freed channel's frames leave the buffer too.
  ASSERT_TRUE(rig.library.Play(channel, true));
  rig.Pull(kLatency);
  channel.Reset();
  EXPECT_EQ(rig.Pull(1)[0], 0.0f);
}

// Setting the level a channel already plays at leaves what was mixed in
// place; a new level is heard after the margin.
TEST_F(LibraryTest, TheSameVolumeAgainTakesNothingBack) {
  Rig rig(kLatency, true, kMargin);
  Track channel = PlayRampDeep(rig, kLatency + 100);

  ASSERT_TRUE(rig.library.SetVolume(channel, 1.0f));
  EXPECT_EQ(rig.Pull(1)[0], Ramp(kLatency + 100, 0));
  ASSERT_TRUE(rig.library.SetVolume(channel, 0.5f));
  EXPECT_EQ(rig.Pull(1)[0], 0.5f * Ramp(101 + kMargin, 0));
}

TEST_F(LibraryTest, VolumeAppliesAtOnceAndSlidesLinearlyToTheFrame) {
  const std::string path = dir_.File("dc.wav");
  WriteSound(path, kWavFloat, 44100, 2, 40000, [](std::int64_t, int) { return 0.5f; });
  // A device that plays what it is given, and a server buffer of 8,192
  // frames that gives back all but 256 of them.
  for (const std::int64_t latency : {0, 8192}) {
    SCOPED_TRACE(latency);
    Rig rig(latency, true, latency == 0 ? -1 : 256);
    Track channel = OpenPlaying(rig, path);
    rig.Pull(static_cast<std::size_t>(latency + 10));
    ASSERT_TRUE(rig.library.SetVolume(channel, 0.5f));
    EXPECT_EQ(rig.Pull(1)[0], 0.25f);

    ASSERT_TRUE(rig.library.SetVolume(channel, 1.0f));
    ASSERT_TRUE(rig.library.SlideVolume(channel, 0.0f, std::chrono::milliseconds(10)));  // 441 frames
    const std::vector<float> out = rig.Pull(600);
    for (std::size_t k = 0; k < 600; ++k) {
      const float expected = k <= 441 ? 0.5f * (1.0f - static_cast<float>(k) / 441.0f) : 0.0f;
      ASSERT_NEAR(out[2 * k], expected, 1e-6f) << k;
    }
    // The slide ended at its target; the volume stays there.
    EXPECT_EQ(rig.Pull(1)[0], 0.0f);
    EXPECT_FALSE(rig.library.SetVolume(Track{}, 1.0f));
  }
}

TEST_F(LibraryTest, FftScalesToFullScaleAndReadsHeardFrames) {
  const std::string dcPath = dir_.File("dc.wav");
  // Silence first, then full-scale DC: the spectrum must follow what is heard.
  // The output holds 17,640 frames (400 ms), as the sound server's does.
  WriteSound(dcPath, kWavFloat, 44100, 2, 40000, [](std::int64_t i, int) { return i < 4096 ? 0.0f : 1.0f; });
  Rig rig(/*latencyFrames=*/17640);
  Track dc = OpenPlaying(rig, dcPath);
  std::array<float, kFftBins> bins{};
  rig.Pull(20712);  // decoded up to 20,712, heard up to 3,072: all silence
  ASSERT_TRUE(rig.library.GetFft(dc, bins));
  EXPECT_EQ(bins[0], 0.0f);
  rig.Pull(3072);  // heard up to 6,144: the last 1,024 heard are DC
  ASSERT_TRUE(rig.library.GetFft(dc, bins));
  EXPECT_NEAR(bins[0], 1.0f, 1e-5f);
  EXPECT_NEAR(bins[1], 0.5f, 1e-5f);  // the Hann window's own leakage
  EXPECT_NEAR(bins[2], 0.0f, 1e-5f);

  // Different sides: a full-scale sine on bin 20 at the left, a half-scale
  // one on bin 40 at the right. The spectrum is that of their average.
  const std::string sinePath = dir_.File("sine.wav");
  constexpr int kLeftBin = 20;
  constexpr int kRightBin = 40;
  WriteSound(sinePath, kWavFloat, 44100, 2, 8192, [](std::int64_t i, int side) {
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / kFftFrames;
    return static_cast<float>(side == 0 ? std::sin(kLeftBin * phase) : 0.5 * std::sin(kRightBin * phase));
  });
  Rig sineRig;
  Track sine = OpenPlaying(sineRig, sinePath);
  sineRig.Pull(2048);
  ASSERT_TRUE(sineRig.library.GetFft(sine, bins));
  EXPECT_NEAR(bins[kLeftBin], 0.25f, 1e-3f);
  EXPECT_NEAR(bins[kLeftBin + 1], 0.125f, 1e-3f);
  EXPECT_NEAR(bins[kRightBin], 0.125f, 1e-3f);
  EXPECT_NEAR(bins[kLeftBin + 5], 0.0f, 1e-3f);
}

TEST_F(LibraryTest, FftFailsUnlessPlaying) {
  const std::string path = dir_.File("dc.wav");
  WriteSound(path, kWavFloat, 44100, 2, 3000, Dc);
  Rig rig;
  Track channel = OpenPlaying(rig, path);
  std::array<float, kFftBins> bins{};
  rig.Pull(1024);
  ASSERT_TRUE(rig.library.Pause(channel));
  EXPECT_EQ(ErrorOf(rig.library.GetFft(channel, bins)), AudioError::NotPlaying);
  ASSERT_TRUE(rig.library.Play(channel, false));
  rig.Pull(3000);  // past the end
  EXPECT_FALSE(rig.library.GetFft(channel, bins));
  EXPECT_EQ(ErrorOf(rig.library.GetFft(Track{}, bins)), AudioError::BadHandle);
}

TEST_F(LibraryTest, ModulePlaysOnceForItsExactLength) {
  const std::string path = dir_.File("tiny.mod");
  WriteBytes(path, BuildMod(16));
  Rig rig;
  ASSERT_TRUE(rig.library.Init());
  Track channel = Opened(rig.library.OpenModule(path));
  ASSERT_TRUE(channel);
  const std::int64_t length = 16 * kModFramesPerRow;
  ASSERT_EQ(FramesOf(rig.library.Length(channel)), length);
  ASSERT_TRUE(rig.library.Play(channel, true));
  const std::vector<float> out = rig.Pull(static_cast<std::size_t>(length - 1));
  EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.05f);
  EXPECT_EQ(rig.library.State(channel), ChannelState::Playing);
  rig.Pull(1);
  EXPECT_EQ(rig.library.State(channel), ChannelState::Stopped);
  // Played once: nothing follows the end.
  const std::vector<float> after = rig.Pull(4096);
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float s) { return s == 0.0f; }));
  EXPECT_EQ(FramesOf(rig.library.Position(channel)), length);
}

// Whether this process holds the file at `path` (canonical) open.
bool HoldsOpen(const std::filesystem::path& path) {
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(fd.path(), error) == path) {
      return true;
    }
  }
  return false;
}

// A file opened ahead goes to the open of that file as that kind; any other
// open drops it, and it is not kept for later.
TEST_F(LibraryTest, AFileOpenedAheadGoesToItsOwnOpenOnly) {
  const std::string ahead = dir_.File("ahead.wav");
  const std::string other = dir_.File("other.wav");
  const std::string module = dir_.File("tiny.mod");
  WriteSound(ahead, kWavFloat, 44100, 2, 100, Dc);
  WriteSound(other, kWavFloat, 44100, 2, 200, Dc);
  WriteBytes(module, BuildMod(16));
  Rig rig;
  ASSERT_TRUE(rig.library.Init());

  // Once the thread opening ahead holds the file, the file can go: the open
  // takes what the thread opened.
  const std::filesystem::path held = std::filesystem::canonical(ahead);
  rig.library.OpenAhead(ahead, false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!HoldsOpen(held) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(HoldsOpen(held));
  std::filesystem::remove(ahead);
  Track taken = Opened(rig.library.OpenStream(ahead));
  EXPECT_EQ(FramesOf(rig.library.Length(taken)), 100);

  // Another file's open drops it.
  rig.library.OpenAhead(other, false);
  Track instead = Opened(rig.library.OpenModule(module));
  EXPECT_EQ(FramesOf(rig.library.Length(instead)), 16 * kModFramesPerRow);
  EXPECT_FALSE(HoldsOpen(std::filesystem::canonical(other)));

  // So does the open of the same file as the other kind: a stream's decoder
  // refuses a module.
  rig.library.OpenAhead(module, true);
  EXPECT_EQ(ErrorOf(rig.library.OpenStream(module)), AudioError::FileFormat);
}

TEST_F(LibraryTest, BackslashPathsFallBackToSlashes) {
  std::filesystem::create_directories(dir_.File("music"));
  WriteSound(dir_.File("music/a.wav"), kWavFloat, 44100, 2, 100, Dc);
  // A name that really holds a backslash opens as written.
  WriteSound(dir_.File("odd\\name.wav"), kWavFloat, 44100, 2, 200, Dc);
  Rig rig;
  ASSERT_TRUE(rig.library.Init());
  Track windows = Opened(rig.library.OpenStream(dir_.File("music\\a.wav")));
  ASSERT_TRUE(windows);
  EXPECT_EQ(FramesOf(rig.library.Length(windows)), 100);
  Track literal = Opened(rig.library.OpenStream(dir_.File("odd\\name.wav")));
  ASSERT_TRUE(literal);
  EXPECT_EQ(FramesOf(rig.library.Length(literal)), 200);
  EXPECT_EQ(ErrorOf(rig.library.OpenStream(dir_.File("music\\missing.wav"))), AudioError::FileOpen);
}

// A track's id names its channel alone for the whole run; a track reset or
// moved from holds none, and its channel is freed with it.
TEST_F(LibraryTest, TrackIdsAreNeverReusedAndATrackFreesItsChannel) {
  const std::string path = dir_.File("a.wav");
  WriteSound(path, kWavFloat, 44100, 1, 10, Dc);
  std::set<TrackId> seen;
  Rig rig;
  ASSERT_TRUE(rig.library.Init());
  for (int i = 0; i < 300; ++i) {
    Track channel = Opened(rig.library.OpenStream(path));
    ASSERT_TRUE(channel);
    ASSERT_TRUE(channel.id());
    ASSERT_TRUE(seen.insert(channel.id()).second) << channel.id().value();
    ASSERT_TRUE(rig.library.Play(channel, true));
    Track owner = std::move(channel);
    EXPECT_FALSE(channel);  // NOLINT(bugprone-use-after-move): moved from on purpose
    EXPECT_EQ(ErrorOf(rig.library.Play(channel, true)), AudioError::BadHandle);
    EXPECT_EQ(rig.library.State(owner), ChannelState::Playing);
    owner.Reset();
    EXPECT_FALSE(owner);
    EXPECT_EQ(rig.library.State(owner), ChannelState::Stopped);
  }
  EXPECT_EQ(rig.Pull(1)[0], 0.0f) << "every channel was freed";
  // A second library, or the same one initialised again, goes on counting.
  rig.library.Free();
  ASSERT_TRUE(rig.library.Init());
  Rig other;
  ASSERT_TRUE(other.library.Init());
  EXPECT_TRUE(seen.insert(Opened(rig.library.OpenStream(path)).id()).second);
  EXPECT_TRUE(seen.insert(Opened(other.library.OpenStream(path)).id()).second);
}

TEST_F(LibraryTest, WithoutADeviceEveryOpenFails) {
  const std::string path = dir_.File("a.wav");
  WriteSound(path, kWavFloat, 44100, 2, 10, Dc);
  Rig notInitialised;
  EXPECT_EQ(ErrorOf(notInitialised.library.OpenStream(path)), AudioError::NoDevice);

  Rig noDevice(0, /*deviceAvailable=*/false);
  EXPECT_EQ(ErrorOf(noDevice.library.Init()), AudioError::NoDevice);
  EXPECT_EQ(ErrorOf(noDevice.library.OpenStream(path)), AudioError::NoDevice);
  EXPECT_EQ(ErrorOf(noDevice.library.OpenModule(path)), AudioError::NoDevice);
}

// A channel queued after another plays its first frame right after the
// other's last, in the same period. It waits while the other has not reached
// its end: through a pause, and through a seek back that takes its frames
// back; freed after the other's end was mixed, the other lets it play on.
TEST_F(LibraryTest, AQueuedChannelFollowsTheLastFrameOfTheOtherWithoutAGap) {
  const std::string first = dir_.File("first.wav");
  const std::string second = dir_.File("second.wav");
  WriteSound(first, kWavFloat, 44100, 2, 3000, [](std::int64_t i, int) { return static_cast<float>(i + 1); });
  WriteSound(second, kWavFloat, 44100, 2, 3000,
             [](std::int64_t i, int) { return -static_cast<float>(i + 1); });
  Rig rig(kLatency, true, kMargin);
  ASSERT_TRUE(rig.library.Init());
  Track a = Opened(rig.library.OpenStream(first));
  Track b = Opened(rig.library.OpenStream(second));
  ASSERT_TRUE(rig.library.Play(a, true));
  ASSERT_TRUE(rig.library.PlayAfter(b, a));
  EXPECT_FALSE(rig.library.PlayAfter(b, b));
  EXPECT_FALSE(rig.library.PlayAfter(b, Track{}));
  ASSERT_TRUE(rig.library.PlayAfter(b, a));

  std::vector<float> out = rig.Pull(2000);
  ASSERT_TRUE(rig.library.Pause(a));  // heard: none yet; all taken back
  out = rig.Pull(4096);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; })) << "both wait";

  ASSERT_TRUE(rig.library.Play(a, false));
  out = rig.Pull(2000);  // a's frames from where the pause was heard
  const auto resumedAt = static_cast<std::int64_t>(out[0]) - 1;
  ASSERT_TRUE(rig.library.SetPosition(a, Frames{2500}));  // a's end moves: b's frames come back
  out = rig.Pull(1000);
  for (std::int64_t i = 0; i < 500; ++i) {
    ASSERT_EQ(out[static_cast<std::size_t>(2 * i)], static_cast<float>(2501 + i)) << i;
  }
  for (std::int64_t i = 500; i < 1000; ++i) {
    ASSERT_EQ(out[static_cast<std::size_t>(2 * i)], -static_cast<float>(i - 500 + 1))
        << "b's frame " << i - 500;
  }
  EXPECT_EQ(resumedAt, kMargin) << "a went on from where the pause was heard";

  // a's end is mixed: freeing a lets b play on, whole.
  a.Reset();
  out = rig.Pull(3000);
  const auto next = static_cast<std::int64_t>(-out[0]);
  ASSERT_GT(next, 1);
  for (std::int64_t i = 0; i < 3000 - next + 1; ++i) {
    ASSERT_EQ(out[static_cast<std::size_t>(2 * i)], -static_cast<float>(next + i)) << i;
  }
  rig.Pull(static_cast<std::size_t>(kLatency));
  EXPECT_EQ(rig.library.State(b), ChannelState::Stopped);
  EXPECT_EQ(FramesOf(rig.library.Position(b)), 3000);
}

}  // namespace
}  // namespace moxvale::playback::audio::testing
