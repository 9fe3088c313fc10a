#include "gfx/bitmap_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <vector>

#include "gfx/image_codec.h"

namespace moxvale::gfx {
namespace {

std::vector<std::byte> Png(int w, int h, std::uint32_t pixel) {
  Bitmap b(w, h);
  for (auto& p : b.pixels()) {
    p = pixel;
  }
  return EncodeImage(b);
}

TEST(BitmapStore, LookupIsCaseSensitiveFindOrInsert) {
  BitmapStore store;
  store.StoreResource("M_TIMER.BMP", Png(35, 9, 0xFFFDE501));
  const BitmapInfo& timer = store.Lookup("M_TIMER.BMP");
  ASSERT_TRUE(timer.bitmap);
  EXPECT_EQ(timer.width, 35);
  EXPECT_EQ(timer.height, 9);
  EXPECT_EQ(timer.bitmap->at(34, 8), 0xFFFDE501u);

  const BitmapInfo& lower = store.Lookup("m_timer.bmp");
  EXPECT_FALSE(lower.bitmap);
  EXPECT_EQ(lower.width, 0);
  EXPECT_EQ(lower.height, 0);
  EXPECT_EQ(store.entries().size(), 2u) << "the missing name is kept as an all-zero entry";
  store.Lookup("m_timer.bmp");
  EXPECT_EQ(store.entries().size(), 2u);
}

TEST(BitmapStore, UndecodableResourceLeavesANullEntryAndGoesOn) {
  BitmapStore store;
  const std::byte junk[] = {std::byte{1}, std::byte{2}, std::byte{3}};
  store.StoreResource("BROKEN.BMP", junk);
  EXPECT_FALSE(store.Lookup("BROKEN.BMP").bitmap);
  EXPECT_EQ(store.Lookup("BROKEN.BMP").width, 0);
  // A later good resource under the same name replaces it, and the other way.
  store.StoreResource("BROKEN.BMP", Png(2, 3, 0xFF000000));
  EXPECT_EQ(store.Lookup("BROKEN.BMP").height, 3);
  store.StoreResource("BROKEN.BMP", junk);
  EXPECT_FALSE(store.Lookup("BROKEN.BMP").bitmap);
  EXPECT_EQ(store.Lookup("BROKEN.BMP").height, 0);
}

// A deferred image is not in the store until it is looked up, then decoded
// once; a released one leaves an empty entry while the windows that hold it
// keep their pixels.
TEST(BitmapStore, DeferredImagesDecodeAtTheFirstLookupAndReleasedOnesGo) {
  BitmapStore store;
  const std::vector<std::byte> credits = Png(4, 6, 0xFF102030);
  store.DeferResource("A_CONTENT.BMP", credits);
  EXPECT_TRUE(store.entries().empty()) << "nothing decoded before it is asked for";
  const BitmapInfo& looked = store.Lookup("A_CONTENT.BMP");
  ASSERT_TRUE(looked.bitmap);
  EXPECT_EQ(looked.height, 6);
  const std::shared_ptr<Bitmap> held = looked.bitmap;
  EXPECT_EQ(store.Lookup("A_CONTENT.BMP").bitmap, held) << "decoded once";

  store.Release("A_CONTENT.BMP");
  EXPECT_FALSE(store.Lookup("A_CONTENT.BMP").bitmap);
  EXPECT_EQ(store.Lookup("A_CONTENT.BMP").width, 0);
  EXPECT_EQ(held.use_count(), 1) << "only the holder keeps the pixels";
  EXPECT_EQ(held->at(3, 5), 0xFF102030u);

  store.DeferResource("S_FLASH.BMP", credits);
  store.Release("S_FLASH.BMP");
  EXPECT_FALSE(store.Lookup("S_FLASH.BMP").bitmap) << "released before it was ever decoded";
}

// Decoded ahead on another thread, images take the place of their deferred
// resources in the store; one looked up or released meanwhile keeps its
// entry, and one not asked for stays deferred.
TEST(BitmapStore, ImagesDecodedAheadTakeThePlaceOfTheirDeferredResources) {
  BitmapStore store;
  std::vector<std::byte> logo = Png(4, 2, 0xFF405060);
  const std::vector<std::byte> icon = Png(5, 3, 0xFF000001);
  store.DeferResource("M_LOGO.BMP", logo, 2);
  store.DeferResource("M_ICON.BMP", icon);
  store.DeferResource("M_GONE.BMP", icon);
  store.DeferResource("A_OTHER.BMP", icon);
  const auto decode = store.DecodeAhead([](std::string_view name) { return name.starts_with("M_"); });
  std::vector<BitmapStore::Decoded> images = std::async(std::launch::async, decode).get();
  EXPECT_TRUE(store.entries().empty()) << "the store is not touched";
  EXPECT_EQ(images.size(), 3u);

  std::ranges::fill(logo, std::byte{0});  // a lookup could no longer decode it
  const std::shared_ptr<Bitmap> looked = store.Lookup("M_ICON.BMP").bitmap;
  store.Release("M_GONE.BMP");
  store.Adopt(std::move(images));
  const BitmapInfo& adopted = store.Lookup("M_LOGO.BMP");
  ASSERT_TRUE(adopted.bitmap);
  EXPECT_EQ(adopted.width, 2) << "at the scale it was deferred with";
  EXPECT_EQ(adopted.bitmap->at(3, 1), 0xFF405060u);
  EXPECT_EQ(store.Lookup("M_ICON.BMP").bitmap, looked) << "the image looked up meanwhile stays";
  EXPECT_FALSE(store.Lookup("M_GONE.BMP").bitmap) << "a released image stays released";
  EXPECT_FALSE(store.entries().contains("A_OTHER.BMP")) << "still deferred";
  EXPECT_EQ(store.Lookup("A_OTHER.BMP").height, 3);
}

// An image moved into a picture of its size: one kept encoded is decoded
// straight into it, one decoded is copied; either way the store lets its
// own go. A picture of another size is left blank.
TEST(BitmapStore, MoveIntoFillsAPictureOfTheImagesSizeAndTheStoreLetsGo) {
  const auto png = Png(4, 3, 0xFF102030);
  for (const bool deferred : {true, false}) {
    SCOPED_TRACE(deferred ? "kept encoded" : "decoded");
    BitmapStore store;
    if (deferred) {
      store.DeferResource("M_PLAYER.BMP", png, 2);
    } else {
      store.StoreResource("M_PLAYER.BMP", png, 2);
    }
    Bitmap wrong(3, 4, 2);
    Bitmap picture(4, 3, 2);
    BitmapStore other = store;
    EXPECT_FALSE(other.MoveInto("M_PLAYER.BMP", wrong));
    EXPECT_TRUE(std::ranges::all_of(wrong.pixels(), [](std::uint32_t p) { return p == 0; }));

    EXPECT_TRUE(store.MoveInto("M_PLAYER.BMP", picture));
    EXPECT_TRUE(std::ranges::all_of(picture.pixels(), [](std::uint32_t p) { return p == 0xFF102030u; }));
    EXPECT_EQ(store.Lookup("M_PLAYER.BMP").bitmap, nullptr) << "the store kept its own";
    EXPECT_FALSE(store.MoveInto("M_PLAYER.BMP", picture)) << "moved once";
  }
}

TEST(CopyRectToBitmap, KeepsTheRequestedSizeWhenPartlyOutside) {
  Bitmap frame(4, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      frame.at(x, y) = Argb(255, static_cast<std::uint32_t>(10 * x), static_cast<std::uint32_t>(y), 0);
    }
  }
  BitmapInfo copy = CopyRectToBitmap(frame, {2, -1, 5, 3});
  ASSERT_TRUE(copy.bitmap);
  EXPECT_EQ(copy.width, 5);
  EXPECT_EQ(copy.height, 3);
  EXPECT_EQ(copy.bitmap->width(), 5);
  EXPECT_EQ(copy.bitmap->at(0, 0), 0u) << "above the source";
  EXPECT_EQ(copy.bitmap->at(0, 1), frame.at(2, 0));
  EXPECT_EQ(copy.bitmap->at(1, 2), frame.at(3, 1));
  EXPECT_EQ(copy.bitmap->at(2, 1), 0u) << "right of the source";
  // The copy is independent of the frame.
  frame.at(2, 0) = 0;
  EXPECT_NE(copy.bitmap->at(0, 1), 0u);
}

// An image of a scaled set and the copies made of it: logical sizes for
// the controls, device pixels and the scale in the bitmap.
TEST(BitmapStore, ScaledImagesAndTheirCopiesKeepTheScale) {
  BitmapStore store;
  store.StoreResource("M_TIMER.BMP", Png(70, 18, 0xFFFDE501), 2);
  const BitmapInfo& timer = store.Lookup("M_TIMER.BMP");
  ASSERT_TRUE(timer.bitmap);
  EXPECT_EQ(timer.width, 35);
  EXPECT_EQ(timer.height, 9);
  EXPECT_EQ(timer.bitmap->width(), 70);
  EXPECT_EQ(timer.bitmap->scale(), 2);

  timer.bitmap->at(21, 3) = Argb(255, 1, 2, 3);  // device pixel of logical (10, 1)
  BitmapInfo copy = CopyRectToBitmap(*timer.bitmap, {10, 1, 30, 9});
  ASSERT_TRUE(copy.bitmap);
  EXPECT_EQ(copy.width, 30);
  EXPECT_EQ(copy.height, 9);
  EXPECT_EQ(copy.bitmap->scale(), 2);
  EXPECT_EQ(copy.bitmap->width(), 60);
  EXPECT_EQ(copy.bitmap->at(1, 1), Argb(255, 1, 2, 3));
  EXPECT_EQ(copy.bitmap->at(49, 15), 0xFFFDE501u);
  EXPECT_EQ(copy.bitmap->at(50, 16), 0u) << "below the source";
}

}  // namespace
}  // namespace moxvale::gfx
