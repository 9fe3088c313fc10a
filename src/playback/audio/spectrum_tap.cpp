#include "playback/audio/spectrum_tap.h"

namespace moxvale::playback::audio {

AudioError SpectrumTap::Read(ChannelTable& table, const Output& output, TrackId channel,
                             std::span<float, kFftBins> out) {
  const std::lock_guard lock(mutex_);
  {
    const std::lock_guard tableLock(table.mutex);
    const auto it = table.channels.find(channel);
    if (it == table.channels.end()) {
      return AudioError::BadHandle;
    }
    const ChannelRecord& data = *it->second;
    const std::int64_t heard = output.HeardFrames();
    if (data.requested != ChannelState::Playing || data.timeline.EndHeard(heard)) {
      return AudioError::NotPlaying;
    }
    data.timeline.CopyMono(data.timeline.Heard(heard).second, input_);
  }
  if (!analyzer_) {
    // Made at the first use: a run that never shows the spectrum never
    // allocates the transform's tables and buffers.
    analyzer_ = std::make_unique<SpectrumAnalyzer>();
  }
  analyzer_->Analyze(input_, out);
  return AudioError::Ok;
}

}  // namespace moxvale::playback::audio
