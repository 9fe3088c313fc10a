/*
 * Checks bitmaps whose pixels live in caller-supplied PixelMemory. Writes land in that memory,
 * copies and copy-assignments hold their own pixels, and moves hand over the same buffer and the
 * shared memory with it. Equality compares pixels and scale, wherever they are stored.
 */
#include "gfx/bitmap.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace moxvale::gfx {
namespace {

// Pixels held outside the bitmap, as a desktop's picture holds them.
class TestMemory final : public PixelMemory {
 public:
  // Zero-filled words of the given count, handed out through data().
  explicit TestMemory(std::size_t pixels) : words(pixels, 0) {}
  std::uint32_t* data() override { return words.data(); }
  std::vector<std::uint32_t> words;
};

TEST(Bitmap, OverMemoryWritesThereAndCopiesHoldTheirOwn) {
  auto memory = std::make_shared<TestMemory>(3 * 2);
  Bitmap picture(3, 2, 2, memory);
  ASSERT_EQ(picture.memory(), memory);
  picture.at(2, 1) = 0xFF102030;
  // Rows are stored one after another, 3 pixels each, so (2, 1) lands at 1 * 3 + 2 = 5.
  EXPECT_EQ(memory->words[5], 0xFF102030u);

  Bitmap copy = picture;
  EXPECT_EQ(copy.memory(), nullptr);
  EXPECT_EQ(copy.scale(), 2);
  EXPECT_TRUE(copy == picture) << "equal pixels compare equal wherever they live";
  copy.at(0, 0) = 0xFF000001;
  EXPECT_EQ(memory->words[0], 0u) << "a copy is deep";
  EXPECT_FALSE(copy == picture);

  Bitmap assigned(1, 1);
  assigned = picture;
  EXPECT_EQ(assigned.memory(), nullptr);
  EXPECT_TRUE(assigned == picture);

  Bitmap otherScale(3, 2, 1);
  otherScale.at(2, 1) = 0xFF102030;
  EXPECT_FALSE(otherScale == picture) << "the scale counts";
}

TEST(Bitmap, MovesKeepThePixelsWhereTheyAreAndTheMemoryLivesWithItsLastBitmap) {
  auto memory = std::make_shared<TestMemory>(4 * 4);
  const std::weak_ptr<TestMemory> watch = memory;
  const std::uint32_t* words = memory->words.data();
  Bitmap picture(4, 4, 1, std::move(memory));
  picture.at(1, 1) = 7;
  Bitmap moved = std::move(picture);
  EXPECT_TRUE(picture.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  EXPECT_EQ(moved.row(0), words);
  EXPECT_EQ(moved.at(1, 1), 7u);

  Bitmap own(2, 2);
  own.at(1, 1) = 9;
  const std::uint32_t* ownPixels = own.row(0);
  Bitmap target(4, 4);
  target = std::move(own);
  EXPECT_EQ(target.row(0), ownPixels) << "a move takes the pixels, not a copy";

  target = std::move(moved);
  // The shared memory stays alive while target holds the moved bitmap; assigning an empty one
  // drops the last reference.
  EXPECT_FALSE(watch.expired());
  target = Bitmap();
  EXPECT_TRUE(watch.expired());
}

TEST(Bitmap, WithoutMemoryOrSizeItIsEmpty) {
  EXPECT_TRUE(Bitmap(3, 2, 1, nullptr).empty());
  // Even with memory supplied, a zero width gives an empty bitmap that keeps no memory.
  EXPECT_TRUE(Bitmap(0, 2, 1, std::make_shared<TestMemory>(4)).empty());
  EXPECT_EQ(Bitmap(0, 2, 1, std::make_shared<TestMemory>(4)).memory(), nullptr);
}

}  // namespace
}  // namespace moxvale::gfx
