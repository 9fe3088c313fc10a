#include "playback/playlist.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>
#include <system_error>
#include <type_traits>
#include <utility>

#include "system/regular_file.h"

namespace moxvale::playback {
namespace {

constexpr std::string_view kHeader = "#EXTM3U";
constexpr std::string_view kInfoTag = "#EXTINF:";
constexpr std::array<std::string_view, 6> kStreamExtensions = {"mp3", "ogg", "wav", "mp1", "mp2", "aiff"};
constexpr std::array<std::string_view, 7> kModuleExtensions = {"mo3", "it", "xm", "s3m", "mtm", "mod", "umx"};

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// The blanks of a blank line: space, tab, vertical tab, form feed.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool IsBlankLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(), IsBlank);
}

bool IsHeaderLine(std::string_view line) {
  return line.starts_with(kHeader);
}

// A decimal integer at the start of `text`: leading white space (a line holds
// no CR or LF), an optional sign, then digits up to the first non-digit; 0
// without digits. Values beyond the 32-bit range saturate.
std::int32_t ReadInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = std::min(magnitude * 10 + (text[i] - '0'), kLimit);
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The maximal runs of bytes of `text` that are not `separators`, so a run
// of separators counts as one and no piece is empty; at most `maxPieces`.
std::vector<std::string_view> SplitOnRuns(std::string_view text, std::string_view separators,
                                          std::size_t maxPieces = std::string_view::npos) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (pieces.size() < maxPieces) {
    pos = text.find_first_not_of(separators, pos);
    if (pos == std::string_view::npos) {
      break;
    }
    const std::size_t end = std::min(text.find_first_of(separators, pos), text.size());
    pieces.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return pieces;
}

std::optional<std::string_view> FieldText(const std::vector<std::string_view>& fields, std::size_t index) {
  if (index >= fields.size()) {
    return std::nullopt;
  }
  return fields[index];
}

EntryFields EntryFromInfoLine(std::string_view info) {
  // The fields of an "#EXTINF:" line; commas never appear inside one.
  const std::vector<std::string_view> fields = SplitOnRuns(info, ",", 5);
  EntryFields entry;
  entry.duration = fields.size() > 0 ? ReadInteger(fields[0]) : 0;
  entry.number = fields.size() > 1 ? ReadInteger(fields[1]) : 0;
  entry.title = FieldText(fields, 2);
  entry.author = FieldText(fields, 3);
  entry.remakeAuthor = FieldText(fields, 4);
  return entry;
}

EntryFields EntryFromPlainLine(std::string_view line) {
  EntryFields entry;
  entry.path = line;
  const std::size_t backslash = line.rfind('\\');
  const std::string_view name = backslash == std::string_view::npos ? line : line.substr(backslash + 1);
  entry.number = ReadInteger(name);
  const std::size_t open = name.find('\'');
  if (open != std::string_view::npos) {
    const std::size_t close = name.find('\'', open + 1);
    if (close != std::string_view::npos && close > open + 1) {
      entry.title = name.substr(open + 1, close - open - 1);
    }
  }
  return entry;
}

// Appends `entry` when its path names a supported kind; reports whether it did.
bool AppendIfSupported(const EntryFields& entry, Playlist& playlist) {
  if (KindFromPath(entry.path) == TrackKind::Unsupported) {
    return false;
  }
  playlist.Append(entry);
  return true;
}

bool ParseExtended(std::span<const std::string_view> lines, Playlist& playlist) {
  bool appended = false;
  std::optional<EntryFields> pending;
  for (std::string_view line : lines) {
    if (IsBlankLine(line) || IsHeaderLine(line)) {
      continue;
    }
    if (pending) {
      // The line after an "#EXTINF:" line is its path, whatever it holds.
      pending->path = line;
      appended = AppendIfSupported(*pending, playlist) || appended;
      pending.reset();
    } else if (line.starts_with(kInfoTag)) {
      pending = EntryFromInfoLine(line.substr(kInfoTag.size()));
    }
  }
  return appended;
}

bool ParsePlain(std::span<const std::string_view> lines, Playlist& playlist) {
  bool appended = false;
  for (std::string_view line : lines) {
    if (IsBlankLine(line) || IsHeaderLine(line)) {
      continue;
    }
    appended = AppendIfSupported(EntryFromPlainLine(line), playlist) || appended;
  }
  return appended;
}

// The whole contents of a regular file, or nothing when `path` is not one,
// cannot be opened or is larger than kMaxPlaylistBytes (then with a line on
// standard error).
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  auto file = system::OpenRegularFile(path.c_str());
  if (!file) {
    return std::nullopt;
  }
  system::UniqueFd& fd = file->fd;
  std::string text;
  std::array<char, 64 * 1024> chunk{};
  // The limit also holds for a file that grows while it is read.
  while (text.size() <= static_cast<std::size_t>(kMaxPlaylistBytes)) {
    const ssize_t count = ::read(fd.get(), chunk.data(), chunk.size());
    if (count > 0) {
      text.append(chunk.data(), static_cast<std::size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of file, or a read error: keep what was read
    }
  }
  fd.Reset();
  if (text.size() > static_cast<std::size_t>(kMaxPlaylistBytes)) {
    std::fprintf(stderr, "moxvale2: %s: a playlist of more than %lld MiB is not read\n", path.c_str(),
                 static_cast<long long>(kMaxPlaylistBytes >> 20));
    return std::nullopt;
  }
  return text;
}

bool HasM3uExtension(std::string_view name) {
  constexpr std::string_view kExtension = ".m3u";
  return name.size() >= kExtension.size() &&
         EqualsIgnoringAsciiCase(name.substr(name.size() - kExtension.size()), kExtension);
}

// Name order without regard to ASCII letter case, letters folded to upper
// case as NTFS orders a directory (so "a_" follows "aB"); names that differ
// only in case are ordered by their bytes.
bool ComesFirst(std::string_view a, std::string_view b) {
  const auto upper = [](char c) {
    const auto byte = static_cast<unsigned char>(c);  // bytes above 127 sort last, as in byte order
    return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
  };
  const auto order = std::lexicographical_compare_three_way(
      a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return upper(x) <=> upper(y); });
  return order != 0 ? order < 0 : a < b;
}

// The first "*.m3u" entry of `directory` in that name order.
std::optional<std::filesystem::path> FindPlaylistFile(const std::filesystem::path& directory) {
  std::error_code error;
  std::optional<std::filesystem::path> found;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path name = it->path().filename();
    if (HasM3uExtension(name.native()) && (!found || ComesFirst(name.native(), found->filename().native()))) {
      found = it->path();
    }
  }
  return found;
}

}  // namespace

// Entries are laid into raw blocks and never destroyed one by one.
static_assert(std::is_trivially_destructible_v<PlaylistEntry>);

std::optional<std::string_view> PlaylistEntry::Text(std::size_t index) const {
  if (lengths_[index] == kMissing) {
    return std::nullopt;
  }
  const char* text = reinterpret_cast<const char*>(this + 1);
  for (std::size_t i = 0; i < index; ++i) {
    text += lengths_[i] == kMissing ? 0 : lengths_[i];
  }
  return std::string_view(text, lengths_[index]);
}

std::byte* Playlist::Allocate(std::size_t bytes) {
  // Blocks of 64 KiB hold a thousand entries or so; a longer entry gets a
  // block of its own size.
  constexpr std::size_t kBlockBytes = 64 * 1024;
  constexpr std::size_t kAlign = alignof(PlaylistEntry);
  bytes = (bytes + kAlign - 1) / kAlign * kAlign;
  if (blocks_.empty() || capacity_ - used_ < bytes) {
    capacity_ = std::max(kBlockBytes, bytes);
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(capacity_));
    used_ = 0;
  }
  std::byte* room = blocks_.back().get() + used_;
  used_ += bytes;
  return room;
}

PlaylistEntry& Playlist::Append(const EntryFields& fields) {
  const std::array<std::optional<std::string_view>, 4> texts = {fields.path, fields.title, fields.author,
                                                                fields.remakeAuthor};
  std::size_t textBytes = 0;
  for (const auto& text : texts) {
    // A line is at most the whole playlist, far below 4 GiB.
    textBytes += text ? std::min<std::size_t>(text->size(), PlaylistEntry::kMissing - 1) : 0;
  }
  std::byte* room = Allocate(sizeof(PlaylistEntry) + textBytes);
  auto* added = new (room) PlaylistEntry;
  char* out = reinterpret_cast<char*>(added + 1);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i]) {
      const std::size_t length = std::min<std::size_t>(texts[i]->size(), PlaylistEntry::kMissing - 1);
      added->lengths_[i] = static_cast<std::uint32_t>(length);
      out = std::copy_n(texts[i]->data(), length, out);
    }
  }
  added->duration = fields.duration;
  added->number = fields.number;
  added->kind = KindFromPath(fields.path);
  PlaylistEntry* last = first_ == nullptr ? added : first_->prev;
  first_ = first_ == nullptr ? added : first_;
  added->prev = last;
  added->next = first_;
  last->next = added;
  first_->prev = added;
  ++size_;
  return *added;
}

Playlist& Playlist::operator=(Playlist&& other) noexcept {
  if (this != &other) {
    blocks_ = std::exchange(other.blocks_, {});
    used_ = std::exchange(other.used_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    first_ = std::exchange(other.first_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void Playlist::Clear() noexcept {
  // Entries hold nothing of their own to release: their texts lie beside them.
  blocks_.clear();
  used_ = capacity_ = 0;
  first_ = nullptr;
  size_ = 0;
}

TrackKind KindFromPath(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) {
    return TrackKind::Unsupported;
  }
  const std::string_view extension = path.substr(dot + 1);
  for (std::string_view known : kStreamExtensions) {
    if (EqualsIgnoringAsciiCase(extension, known)) {
      return TrackKind::Stream;
    }
  }
  for (std::string_view known : kModuleExtensions) {
    if (EqualsIgnoringAsciiCase(extension, known)) {
      return TrackKind::Module;
    }
  }
  return TrackKind::Unsupported;
}

bool ParsePlaylist(std::string_view text, Playlist& playlist) {
  // The text is a zero-terminated string: nothing after a zero byte counts.
  text = text.substr(0, text.find('\0'));
  const std::vector<std::string_view> lines = SplitOnRuns(text, "\r\n");  // any run of CR and LF ends a line
  if (lines.empty()) {
    return false;
  }
  return IsHeaderLine(lines.front()) ? ParseExtended(std::span(lines).subspan(1), playlist)
                                     : ParsePlain(lines, playlist);
}

bool LoadPlaylist(const std::filesystem::path& directory, std::span<const std::byte> embedded,
                  Playlist& playlist) {
  if (const auto file = FindPlaylistFile(directory)) {
    try {
      if (const auto text = ReadWholeFile(*file)) {
        return ParsePlaylist(*text, playlist);
      }
    } catch (const std::bad_alloc&) {
      // Too big for the memory left: as if it could not be opened.
      playlist.Clear();
    }
  }
  return ParsePlaylist(std::string_view(reinterpret_cast<const char*>(embedded.data()), embedded.size()),
                       playlist);
}

}  // namespace moxvale::playback
