#pragma once

// Whether a tracker module holds everything its own tables say it holds.
// libopenmpt fills patterns and samples missing from a cut-off file with
// silence and plays the song for as long as its order list says, so the
// first kilobytes of a module would play minutes of nothing. The layouts of
// the common formats (MOD, XM, S3M, IT) are walked here: the headers, every
// pattern and the start of every sample's data must lie within the file.

#include <span>

namespace moxvale::playback::audio {

// False when the module's patterns or samples run past the end of `bytes`
// (a cut-off file). Only the data that comes last in the file may be a
// little short, as some trackers left it. True for formats not walked here:
// libopenmpt decides alone.
bool ModuleDataComplete(std::span<const unsigned char> bytes);

}  // namespace moxvale::playback::audio
