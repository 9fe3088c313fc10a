// The resampler's library is loaded only for a stream that needs it: a run
// that plays files at the device rate never maps libsoxr and the OpenMP
// runtime it brings. Its own executable, so no other test has loaded it.

#include <dlfcn.h>
#include <sndfile.h>

#include "audio/rig.h"

namespace moxvale::playback::audio::testing {
namespace {

bool ResamplerLoaded() {
  void* library = ::dlopen("libsoxr.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) {
    ::dlclose(library);  // only the reference taken here
  }
  return library != nullptr;
}

TEST(ResamplerLoading, OnlyAStreamAtAnotherRateLoadsIt) {
  TempDir dir;
  const std::string native = dir.File("native.wav");
  const std::string other = dir.File("other.wav");
  const auto tone = [](std::int64_t i, int) { return static_cast<float>(i % 100) / 200.0f; };
  WriteSound(native, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kDeviceRate, 2, 4000, tone);
  WriteSound(other, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 4800, tone);
  ASSERT_FALSE(ResamplerLoaded()) << "loaded at start";

  Rig rig;
  ASSERT_TRUE(rig.library.Init());
  Track first = Opened(rig.library.OpenStream(native));
  ASSERT_TRUE(rig.library.Play(first, false));
  rig.Pull(1000);
  EXPECT_FALSE(ResamplerLoaded()) << "a stream at the device rate needs no resampler";

  Track second = Opened(rig.library.OpenStream(other));
  EXPECT_TRUE(ResamplerLoaded());
  // 4,800 frames at 48 kHz last 4,410 at the device rate.
  EXPECT_EQ(FramesOf(rig.library.Length(second)), 4410);
}

}  // namespace
}  // namespace moxvale::playback::audio::testing
