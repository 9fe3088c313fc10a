#pragma once

// The files built into the executable: the artwork, the hand cursor, the tray
// icon and the embedded playlist. Each is found by its upper-case name and
// its kind, the way the program's windows and playlist loader ask for them.
// The artwork is there once for each scale it was painted at (device pixels
// to the logical pixel), under the same name; everything else at scale 1.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace moxvale::resources {

enum class ResourceKind { Bitmap, Cursor, Icon, Data };

struct Resource {
  std::string_view name;
  ResourceKind kind;
  std::span<const std::byte> bytes;
  int scale = 1;
};

// Every embedded resource at every scale, in the order the build listed
// them.
std::span<const Resource> AllResources();

// The bytes of the resource with exactly this name (case-sensitive), kind
// and scale, or nothing when there is none.
std::optional<std::span<const std::byte>> FindResource(std::string_view name, ResourceKind kind,
                                                       int scale = 1);

// Gives back the memory that holds the bytes of every embedded resource,
// once those needed now have been read (decoded): they are pages of the
// executable's file, never written, so the bytes stay valid and a later read
// brings them in again from the file. All of them go, not only those just
// read: on a fault the kernel may map a whole large folio of the file (up
// to 2 MiB), which brings in the pages of neighbouring resources too. Only
// pages that lie wholly between the first resource byte and the last are
// given back.
void ReleaseResidentPages();

namespace detail {
struct RawResource {
  const char* name;
  ResourceKind kind;
  const unsigned char* begin;
  const unsigned char* end;
};
}  // namespace detail

}  // namespace moxvale::resources
