#include "embedded_resources.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string_view>
#include <utility>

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

}  // namespace
}  // namespace moxvale::resources
