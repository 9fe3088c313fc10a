#pragma once

// Ogg Vorbis through libvorbisfile, read from a SourceFile as it plays.
// libsndfile's Ogg path keeps a few kilobytes of every file it fails to open;
// libvorbisfile gives back everything on a failed open, and plays a file cut
// short up to its last whole page instead of refusing it.

#include <memory>
#include <span>

#include "playback/audio/decoder.h"
#include "playback/audio/pcm_source.h"

namespace moxvale::playback::audio {

// True when `head` (a file's first bytes) is an Ogg page whose first packet
// is a Vorbis identification header.
bool IsOggVorbis(std::span<const unsigned char> head);

// Null when libvorbisfile refuses the file, or it has more channels than
// the device or no length.
std::unique_ptr<PcmSource> OpenVorbisSource(SourceFile file);

}  // namespace moxvale::playback::audio
