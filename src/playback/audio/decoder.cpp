#include "playback/audio/decoder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace moxvale::playback::audio {

std::size_t Decoder::Read(std::span<float> out) {
  const auto wanted = static_cast<std::int64_t>(out.size() / kDeviceChannels);
  const auto frames = static_cast<std::size_t>(std::clamp<std::int64_t>(length_ - position_, 0, wanted));
  std::size_t done = 0;
  while (!sourceEnded_ && done < frames) {
    const std::size_t got = Render(out.data() + done * kDeviceChannels, frames - done);
    if (got == 0) {
      sourceEnded_ = true;
    }
    done += got;
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(done * kDeviceChannels),
            out.begin() + static_cast<std::ptrdiff_t>(frames * kDeviceChannels), 0.0f);
  position_ += static_cast<std::int64_t>(frames);
  return frames;
}

bool Decoder::Seek(std::int64_t frame) {
  if (frame < 0 || frame > length_ || !SeekSource(frame)) {
    return false;
  }
  position_ = frame;
  sourceEnded_ = false;
  return true;
}

namespace {

std::optional<std::vector<unsigned char>> ReadExactPath(const std::string& path) {
  // A directory opens as a stream on Linux but has no bytes to read.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(0, std::ios::beg);
  if (size < 0 || !file) {
    return std::nullopt;
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  file.read(reinterpret_cast<char*>(bytes.data()), size);
  if (file.gcount() != size) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<std::vector<unsigned char>> ReadFileBytes(const std::string& path) {
  if (auto bytes = ReadExactPath(path)) {
    return bytes;
  }
  if (path.find('\\') == std::string::npos) {
    return std::nullopt;
  }
  std::string slashed = path;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return ReadExactPath(slashed);
}

}  // namespace moxvale::playback::audio
