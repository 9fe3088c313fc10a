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

// What one line (or "#EXTINF:" line and path) of a playlist says. The texts
// are views for the call; appending an entry copies them into the ring.
struct EntryFields {
  std::string_view path{};
  std::optional<std::string_view> title{};
  std::optional<std::string_view> author{};
  std::optional<std::string_view> remakeAuthor{};
  std::int32_t duration = 0;
  std::int32_t number = 0;
};

// One track of a ring. Texts are the playlist's bytes as they stand (the
// locale's encoding). A missing text is nullopt, which is not the same as an
// empty one. An entry and its texts lie together in the ring's memory, so it
// is never copied or moved; a default one has an empty path and no text.
class PlaylistEntry {
 public:
  PlaylistEntry() = default;
  PlaylistEntry(const PlaylistEntry&) = delete;
  PlaylistEntry& operator=(const PlaylistEntry&) = delete;

  // Exactly as its line gives it, blanks included.
  std::string_view path() const { return Text(0).value_or(std::string_view()); }
  std::optional<std::string_view> title() const { return Text(1); }
  std::optional<std::string_view> author() const { return Text(2); }
  std::optional<std::string_view> remakeAuthor() const { return Text(3); }

  std::int32_t duration = 0;  // seconds, informational
  std::int32_t number = 0;    // informational
  TrackKind kind = TrackKind::Unsupported;
  PlaylistEntry* next = nullptr;  // the ring, in file order, wrapping
  PlaylistEntry* prev = nullptr;

 private:
  friend class Playlist;
  static constexpr std::uint32_t kMissing = UINT32_MAX;
  // The texts follow the entry in this order: path, title, author, remake
  // author; a missing one takes no byte.
  std::optional<std::string_view> Text(std::size_t index) const;
  std::uint32_t lengths_[4] = {0, kMissing, kMissing, kMissing};
};

// Owns the entries of one ring, in blocks of memory that hold each entry
// with its texts (about 50 bytes and the texts' own length an entry).
// Entries never move once appended, so the ring's links and any pointer to
// an entry stay valid until Clear().
class Playlist {
 public:
  Playlist() = default;
  // A moved-from playlist is empty.
  Playlist(Playlist&& other) noexcept { *this = std::move(other); }
  Playlist& operator=(Playlist&& other) noexcept;
  Playlist(const Playlist&) = delete;
  Playlist& operator=(const Playlist&) = delete;

  // The entry of the first kept line, or null when the playlist is empty.
  PlaylistEntry* first() const { return first_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Appends as the last entry, its kind the path's, and keeps the ring
  // closed. Answers the entry.
  PlaylistEntry& Append(const EntryFields& fields);
  // Releases every entry.
  void Clear() noexcept;

 private:
  // Room for `bytes`, aligned for an entry, in the last block or a new one.
  std::byte* Allocate(std::size_t bytes);

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::size_t used_ = 0;      // bytes taken of the last block
  std::size_t capacity_ = 0;  // the last block's size
  PlaylistEntry* first_ = nullptr;
  std::size_t size_ = 0;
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
