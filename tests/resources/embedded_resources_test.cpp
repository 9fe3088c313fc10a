#include "embedded_resources.h"

#include <gtest/gtest.h>

#include <string_view>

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

TEST(EmbeddedResources, EveryNameIsUpperCaseAndUnique) {
  auto all = AllResources();
  ASSERT_FALSE(all.empty());
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (char c : all[i].name) {
      EXPECT_FALSE(c >= 'a' && c <= 'z') << all[i].name;
    }
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      EXPECT_FALSE(all[i].name == all[j].name && all[i].kind == all[j].kind) << all[i].name;
    }
  }
}

}  // namespace
}  // namespace moxvale::resources
