// Tracker modules through libopenmpt: played once (the song ends where its
// order list ends, repeat count 0), with the library's volume ramping, rendered
// straight at the device rate.

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "playback/audio/decoder.h"
#include "playback/audio/module_layout.h"

namespace moxvale::playback::audio {
namespace {

struct ModuleDeleter {
  void operator()(openmpt_module* module) const { openmpt_module_destroy(module); }
};
using ModulePtr = std::unique_ptr<openmpt_module, ModuleDeleter>;

class ModuleDecoder final : public Decoder {
 public:
  ModuleDecoder(ModulePtr module, std::int64_t lengthFrames)
      : Decoder(lengthFrames), module_(std::move(module)) {}

 private:
  std::size_t Render(float* out, std::size_t frames) override {
    return openmpt_module_read_interleaved_float_stereo(module_.get(), kDeviceRate, frames, out);
  }

  bool SeekSource(std::int64_t frame) override {
    openmpt_module_set_position_seconds(module_.get(), static_cast<double>(frame) / kDeviceRate);
    return true;
  }

  ModulePtr module_;
};

}  // namespace

namespace {

// True when libopenmpt's probe of the file's first bytes does not rule it
// out; it reads no more than its recommended header size.
bool ProbeModuleHeader(const SourceFile& file) {
  std::vector<unsigned char> head(std::min<std::size_t>(openmpt_probe_file_header_get_recommended_size(),
                                                        static_cast<std::size_t>(file.size())));
  head.resize(file.ReadAt(0, head.data(), head.size()));
  return openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head.data(), head.size(),
                                   static_cast<std::uint64_t>(file.size()), openmpt_log_func_silent, nullptr,
                                   openmpt_error_func_ignore, nullptr, nullptr,
                                   nullptr) == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS;
}

}  // namespace

OpenResult OpenModuleDecoder(SourceFile file) {
  if (file.size() > kMaxModuleBytes) {
    std::fprintf(stderr, "moxvale2: %s: a module of more than %lld MiB is not loaded\n", file.path().c_str(),
                 static_cast<long long>(kMaxModuleBytes >> 20));
    return {nullptr, AudioError::FileFormat};
  }
  if (!ProbeModuleHeader(file)) {
    return {nullptr, AudioError::FileFormat};
  }
  // libopenmpt keeps a module whole in memory anyway; reading it in one go
  // is much faster than feeding it through its stream callbacks.
  std::vector<unsigned char> bytes(static_cast<std::size_t>(file.size()));
  if (file.ReadAt(0, bytes.data(), bytes.size()) != bytes.size()) {
    return {nullptr, AudioError::FileOpen};
  }
  // libopenmpt would play a cut-off module's missing patterns and samples
  // as minutes of silence; it is refused like any file that does not open.
  if (!ModuleDataComplete(bytes)) {
    return {nullptr, AudioError::FileFormat};
  }
  // "stop" ends rendering exactly at the song's end instead of fading out
  // past it, so the rendered length matches the computed duration.
  const openmpt_module_initial_ctl ctls[] = {{"play.at_end", "stop"}, {nullptr, nullptr}};
  int error = OPENMPT_ERROR_OK;
  // The silent log and ignoring error callback keep libopenmpt off stderr.
  ModulePtr module(openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                                      nullptr, openmpt_error_func_ignore, nullptr, &error,
                                                      nullptr, ctls));
  if (!module) {
    return {nullptr, AudioError::FileFormat};
  }
  openmpt_module_set_repeat_count(module.get(), 0);
  // -1 is libopenmpt's recommended ramping strength; 0 would switch it off.
  openmpt_module_set_render_param(module.get(), OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, -1);
  const double seconds = openmpt_module_get_duration_seconds(module.get());
  // A day bounds what a damaged header can claim before the frame count overflows.
  constexpr double kMaxSeconds = 86400.0;
  if (!(seconds > 0.0 && seconds < kMaxSeconds)) {
    return {nullptr, AudioError::FileFormat};
  }
  const std::int64_t frames = std::max<std::int64_t>(1, std::llround(seconds * kDeviceRate));
  return {std::make_unique<ModuleDecoder>(std::move(module), frames), AudioError::Ok};
}

}  // namespace moxvale::playback::audio
