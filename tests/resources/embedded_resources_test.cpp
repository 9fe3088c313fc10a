#include "embedded_resources.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <numeric>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace moxvale::resources {
namespace {

TEST(EmbeddedResources, PlaylistIsFoundByExactNameAndKind) {
  auto playlist = FindResource("MOXVALE2.M3U", ResourceKind::Data);
  ASSERT_TRUE(playlist.has_value());
  std::string_view text(reinterpret_cast<const char*>(playlist->data()), playlist->size());
  EXPECT_TRUE(text.starts_with("#EXTM3U\r\n"));
  EXPECT_FALSE(text.ends_with("\n")) << "no line break after the last line";
  // The embedding adds a zero byte after the data, outside the span.
  EXPECT_EQ(static_cast<char>(playlist->data()[playlist->size()]), '\0');
}

TEST(EmbeddedResources, LookupIsCaseSensitiveAndKindChecked) {
  EXPECT_FALSE(FindResource("moxvale2.m3u", ResourceKind::Data).has_value());
  EXPECT_FALSE(FindResource("MOXVALE2.M3U", ResourceKind::Bitmap).has_value());
  EXPECT_FALSE(FindResource("", ResourceKind::Data).has_value());
}

TEST(EmbeddedResources, EveryNameIsUpperCaseAndUniqueAtItsScale) {
  auto all = AllResources();
  ASSERT_FALSE(all.empty());
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (char c : all[i].name) {
      EXPECT_FALSE(c >= 'a' && c <= 'z') << all[i].name;
    }
    EXPECT_EQ(all[i].name.find('@'), std::string_view::npos) << "scale suffix left in " << all[i].name;
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      EXPECT_FALSE(all[i].name == all[j].name && all[i].kind == all[j].kind && all[i].scale == all[j].scale)
          << all[i].name;
    }
  }
}

TEST(EmbeddedResources, ArtworkAtEveryScaleUnderTheSameNamesOtherFilesOnce) {
  std::map<int, std::set<std::pair<std::string_view, ResourceKind>>> byScale;
  for (const Resource& resource : AllResources()) {
    byScale[resource.scale].insert({resource.name, resource.kind});
  }
  ASSERT_EQ(byScale.size(), 3u);
  auto artwork = byScale[1];
  artwork.erase({"MOXVALE2.M3U", ResourceKind::Data});
  EXPECT_EQ(byScale[2], artwork);
  EXPECT_EQ(byScale[3], artwork);
  // Each scale's bytes are its own painting, found by scale.
  auto one = FindResource("M_PLAYER.BMP", ResourceKind::Bitmap);
  auto two = FindResource("M_PLAYER.BMP", ResourceKind::Bitmap, 2);
  ASSERT_TRUE(one && two);
  EXPECT_NE(one->data(), two->data());
  EXPECT_EQ(FindResource("M_PLAYER.BMP", ResourceKind::Bitmap, 1)->data(), one->data());
  EXPECT_FALSE(FindResource("M_PLAYER.BMP", ResourceKind::Bitmap, 4));
  EXPECT_FALSE(FindResource("MOXVALE2.M3U", ResourceKind::Data, 2));
}

// Whether the page holding `address` is in this process's memory, from the
// page table's "present" bit (bit 63 of the page's entry in pagemap).
bool PagePresent(const std::byte* address) {
  const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  std::uint64_t entry = 0;
  const auto offset = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(address) / page * sizeof entry);
  EXPECT_EQ(pread(fd, &entry, sizeof entry, offset), static_cast<ssize_t>(sizeof entry));
  close(fd);
  return (entry >> 63) != 0;
}

std::uint64_t Sum(std::span<const std::byte> bytes) {
  return std::accumulate(bytes.begin(), bytes.end(), std::uint64_t{0}, [](std::uint64_t sum, std::byte b) {
    return sum * 31 + std::to_integer<unsigned>(b);
  });
}

// The middle of the largest image of a scale.
const std::byte* MiddleOfLargest(int scale) {
  std::span<const std::byte> largest;
  for (const Resource& resource : AllResources()) {
    if (resource.kind == ResourceKind::Bitmap && resource.scale == scale &&
        resource.bytes.size() > largest.size()) {
      largest = resource.bytes;
    }
  }
  EXPECT_GT(largest.size(), 3 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
  return largest.data() + largest.size() / 2;
}

// Given back, the pages of every resource leave memory, whatever its scale
// (a fault may have mapped a neighbour's pages with the ones read); read
// again, the bytes come back unchanged from the file.
TEST(EmbeddedResources, ReleasedPagesLeaveMemoryAndReadBackUnchanged) {
  std::vector<std::pair<std::span<const std::byte>, std::uint64_t>> sums;
  for (const Resource& resource : AllResources()) {
    sums.emplace_back(resource.bytes, Sum(resource.bytes));  // every page read in
  }
  const std::byte* one = MiddleOfLargest(1);
  const std::byte* two = MiddleOfLargest(2);
  ASSERT_TRUE(PagePresent(one) && PagePresent(two));

  ReleaseResidentPages();
  EXPECT_FALSE(PagePresent(one));
  EXPECT_FALSE(PagePresent(two)) << "another scale";
  for (const auto& [bytes, sum] : sums) {
    EXPECT_EQ(Sum(bytes), sum);
  }
  EXPECT_TRUE(PagePresent(one) && PagePresent(two)) << "read again";
}

}  // namespace
}  // namespace moxvale::resources
