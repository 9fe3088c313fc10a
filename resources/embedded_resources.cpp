#include "embedded_resources.h"

#include <vector>

namespace moxvale::resources {

namespace detail {
extern const RawResource kEmbeddedTable[];
extern const std::size_t kEmbeddedCount;
}  // namespace detail

namespace {

// The build embeds a resource painted at scale N (2 to 9) under its name
// with the suffix "@NX".
Resource Parse(const detail::RawResource& raw) {
  Resource resource{raw.name, raw.kind,
                    std::as_bytes(std::span(raw.begin, static_cast<std::size_t>(raw.end - raw.begin)))};
  const std::string_view name = resource.name;
  if (name.size() > 3 && name[name.size() - 3] == '@' && name.back() == 'X' && name[name.size() - 2] >= '2' &&
      name[name.size() - 2] <= '9') {
    resource.name = name.substr(0, name.size() - 3);
    resource.scale = name[name.size() - 2] - '0';
  }
  return resource;
}

}  // namespace

std::span<const Resource> AllResources() {
  // Built once, on first use, from the table the build generated.
  static const std::vector<Resource> all = [] {
    std::vector<Resource> list;
    list.reserve(detail::kEmbeddedCount);
    for (std::size_t i = 0; i < detail::kEmbeddedCount; ++i) {
      list.push_back(Parse(detail::kEmbeddedTable[i]));
    }
    return list;
  }();
  return all;
}

std::optional<std::span<const std::byte>> FindResource(std::string_view name, ResourceKind kind, int scale) {
  for (const Resource& resource : AllResources()) {
    if (resource.kind == kind && resource.scale == scale && resource.name == name) {
      return resource.bytes;
    }
  }
  return std::nullopt;
}

}  // namespace moxvale::resources
