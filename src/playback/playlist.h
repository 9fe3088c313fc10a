#pragma once

// The playlist: an "m3u" text (a plain list of paths, or an extended list
// headed "#EXTM3U" with "#EXTINF:" lines) parsed into a circular, doubly
// linked ring of entries. Only entries whose extension names a stream or a
// module kind are kept.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moxvale::playback {

enum class TrackKind : std::int32_t {
  Stream = 0,       // compressed or sampled audio file (a remake)
  Module = 1,       // tracker module (an original)
  Unsupported = 2,  // never kept; also the kind of "no entry"
};

// One track. Texts are the playlist's bytes as they stand (the locale's
// encoding). A missing text is nullopt, which is not the same as an empty one.
struct PlaylistEntry {
  std::string path;  // exactly as its line gives it, blanks included
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> remakeAuthor;
  std::int32_t duration = 0;  // seconds, informational
  std::int32_t number = 0;    // informational
  TrackKind kind = TrackKind::Unsupported;
  PlaylistEntry* next = nullptr;  // the ring, in file order, wrapping
  PlaylistEntry* prev = nullptr;
};

// Owns the entries of one ring. Entries never move once appended, so the
// ring's links and any pointer to an entry stay valid until Clear().
class Playlist {
 public:
  Playlist() = default;
  Playlist(Playlist&&) noexcept = default;
  Playlist& operator=(Playlist&&) noexcept = default;
  Playlist(const Playlist&) = delete;
  Playlist& operator=(const Playlist&) = delete;

  // The entry of the first kept line, or null when the playlist is empty.
  PlaylistEntry* first() const { return entries_.empty() ? nullptr : entries_.front().get(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Appends as the last entry and keeps the ring closed.
  void Append(PlaylistEntry entry);
  // Releases every entry.
  void Clear() noexcept { entries_.clear(); }

 private:
  std::vector<std::unique_ptr<PlaylistEntry>> entries_;
};

// The kind named by the text after the last "." of the whole path, compared
// whole and without regard to ASCII letter case.
TrackKind KindFromPath(std::string_view path);

// Parses a playlist text, appending its supported entries to `playlist`.
// The text ends at its first zero byte, if any. True when at least one
// entry was appended.
bool ParsePlaylist(std::string_view text, Playlist& playlist);

// A playlist file larger than this is not read (each of its lines costs an
// entry, so its size bounds the ring's memory).
inline constexpr std::int64_t kMaxPlaylistBytes = std::int64_t{16} << 20;

// Loads the playlist from the first "*.m3u" entry of `directory` (the
// extension matched without regard to case; the first name in order without
// regard to ASCII letter case, ties by bytes, so the choice does not depend
// on the file system). When there is none, or it is not a regular file,
// cannot be opened or is too large, `embedded` is parsed instead. A file
// that opens is final, even when it yields no entry.
// Answers as ParsePlaylist.
bool LoadPlaylist(const std::filesystem::path& directory, std::span<const std::byte> embedded,
                  Playlist& playlist);

}  // namespace moxvale::playback
