#include "embedded_resources.h"

#include <vector>

namespace moxvale::resources {

namespace detail {
extern const RawResource kEmbeddedTable[];
extern const std::size_t kEmbeddedCount;
}  // namespace detail

std::span<const Resource> AllResources() {
  // Built once, on first use, from the table the build generated.
  static const std::vector<Resource> all = [] {
    std::vector<Resource> list;
    list.reserve(detail::kEmbeddedCount);
    for (std::size_t i = 0; i < detail::kEmbeddedCount; ++i) {
      const detail::RawResource& raw = detail::kEmbeddedTable[i];
      list.push_back({raw.name, raw.kind,
                      std::as_bytes(std::span(raw.begin, static_cast<std::size_t>(raw.end - raw.begin)))});
    }
    return list;
  }();
  return all;
}

std::optional<std::span<const std::byte>> FindResource(std::string_view name, ResourceKind kind) {
  for (const Resource& resource : AllResources()) {
    if (resource.kind == kind && resource.name == name) {
      return resource.bytes;
    }
  }
  return std::nullopt;
}

}  // namespace moxvale::resources
