#include "embedded_resources.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

void ReleaseResidentPages() {
  std::uintptr_t first = UINTPTR_MAX;
  std::uintptr_t last = 0;
  for (const Resource& resource : AllResources()) {
    if (!resource.bytes.empty()) {
      const auto begin = reinterpret_cast<std::uintptr_t>(resource.bytes.data());
      first = std::min(first, begin);
      last = std::max(last, begin + resource.bytes.size());
    }
  }
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = (first + page - 1) / page * page;
  const std::uintptr_t to = last / page * page;
  if (first == UINTPTR_MAX || to <= from) {
    return;
  }
  // The span lies in the executable's read-only data, a private mapping of
  // its file that nothing writes: dropping its pages loses nothing, as they
  // are read again from the file when touched. (The span is only ever that
  // data, so the call cannot fail for a reason worth reporting.)
  madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace moxvale::resources
