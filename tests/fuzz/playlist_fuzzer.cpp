// libFuzzer harness for the playlist parser, with ASan and UBSan: any text
// yields a consistent ring, every text the windows and the tray would show
// from it is valid UTF-8 within its limits, and every text that leaves the
// program (tooltip, media controls, the sound server's stream) carries no
// control character. A broken rule aborts, so
// the fuzzer keeps the input that broke it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "playback/playlist.h"
#include "shell/tray.h"
#include "text/display_text.h"

namespace {

using moxvale::playback::KindFromPath;
using moxvale::playback::Playlist;
using moxvale::playback::PlaylistEntry;
using moxvale::playback::TrackKind;

void Require(bool holds, const char* rule) {
  if (!holds) {
    std::fprintf(stderr, "broken: %s\n", rule);
    std::abort();
  }
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
      code = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      code = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      code = byte & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  return true;
}

// No C0 or C1 control character and no DEL, in valid UTF-8.
bool HasNoControlCharacter(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x20 || byte == 0x7F ||
        (byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0)) {
      return false;
    }
  }
  return true;
}

void CheckDisplayText(std::optional<std::string_view> bytes) {
  if (!bytes) {
    return;
  }
  const std::string shown = moxvale::text::DisplayText(*bytes);
  Require(IsValidUtf8(shown), "a display text is valid UTF-8");
  // Every byte shows as at least one character, none more than one.
  Require(moxvale::text::CountCharacters(shown) <= bytes->size(), "no byte becomes two characters");
  Require(shown.empty() == bytes->empty(), "no text shows as nothing");

  const std::string outgoing = moxvale::text::OutgoingText(*bytes);
  Require(IsValidUtf8(outgoing), "an outgoing text is valid UTF-8");
  Require(HasNoControlCharacter(outgoing), "an outgoing text has no control character");
  Require(moxvale::text::CountCharacters(outgoing) == moxvale::text::CountCharacters(shown),
          "an outgoing text keeps one character for each shown one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Playlist playlist;
  const bool appended = moxvale::playback::ParsePlaylist(text, playlist);
  Require(appended == !playlist.empty(), "the result says whether entries were kept");

  // The ring: from the first entry, `next` visits every entry once and
  // comes back; `prev` undoes `next`.
  const PlaylistEntry* entry = playlist.first();
  for (std::size_t visited = 0; visited < playlist.size(); ++visited) {
    Require(entry != nullptr, "the ring is closed");
    Require(entry->next->prev == entry && entry->prev->next == entry, "prev undoes next");
    Require(entry->kind == TrackKind::Stream || entry->kind == TrackKind::Module, "only playable kinds");
    Require(entry->kind == KindFromPath(entry->path()), "the kind is the path's");
    Require(entry->path().find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
            "a path is one line of text");
    Require(!entry->title() || !entry->title()->empty(), "a title is missing or has text");
    CheckDisplayText(entry->title());
    CheckDisplayText(entry->author());
    CheckDisplayText(entry->remakeAuthor());

    // The tray's tooltip for the entry, as it would be shown.
    const std::string tooltip = moxvale::shell::CutTooltip(moxvale::shell::TooltipText(entry->kind, entry));
    Require(IsValidUtf8(tooltip), "the tooltip is valid UTF-8");
    Require(HasNoControlCharacter(tooltip), "the tooltip has no control character");
    Require(moxvale::text::CountCharacters(tooltip) <= moxvale::shell::kTooltipMaxLength,
            "the tooltip keeps its length");
    entry = entry->next;
  }
  Require(entry == playlist.first(), "the ring comes back to its first entry after size() steps");
  return 0;
}
