/*
 * Rolls every channel's mix back to a device frame nobody has heard yet. With 10000 frames mixed,
 * 8000 heard and a margin of 512, frames from 8512 on are taken back; a negative margin takes
 * nothing back.
 */
#include "playback/audio/channel_table.h"

#include <algorithm>

namespace moxvale::playback::audio {

void ChannelTable::TakeBackTo(std::int64_t frame) {
  for (auto& entry : channels) {
    entry.second->timeline.TakeBack(frame);
  }
  mixedFrames = frame;
}

void ChannelTable::TakeBackUnheard(const Output& output) {
  const std::int64_t margin = output.RewindMargin();
  if (margin < 0) {
    return;
  }
  const std::int64_t from = std::min(mixedFrames, output.HeardFrames() + margin);
  if (from < mixedFrames) {
    TakeBackTo(from);
    tookBack = true;
  }
}

}  // namespace moxvale::playback::audio
