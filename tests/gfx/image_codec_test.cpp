/*
 * Checks that images survive encoding and decoding bit for bit, that empty or truncated input
 * fails to decode and an empty bitmap encodes to nothing, and that cursors keep their image and
 * hot spot while bad hot spots, a changed first byte and short input are refused.
 */
#include "gfx/image_codec.h"

#include <gtest/gtest.h>

#include <random>

namespace moxvale::gfx {
namespace {

TEST(ImageCodec, RoundTripKeepsEveryPremultipliedBit) {
  Bitmap b(37, 5);
  std::mt19937 rng(3);
  for (auto& p : b.pixels()) {
    p = rng();  // colour above alpha included: the additive blooms need it
  }
  // Zero alpha under full colour channels, so colour must be kept even where nothing is visible.
  b.at(0, 0) = Argb(0, 255, 255, 255);
  auto png = EncodeImage(b);
  ASSERT_FALSE(png.empty());
  auto back = DecodeImage(png);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, b);
}

TEST(ImageCodec, RejectsDamagedData) {
  EXPECT_FALSE(DecodeImage({}));
  Bitmap b(3, 3);
  auto png = EncodeImage(b);
  png.resize(png.size() / 2);
  EXPECT_FALSE(DecodeImage(png));
  EXPECT_TRUE(EncodeImage(Bitmap()).empty());
}

TEST(CursorCodec, RoundTripAndHotSpotChecks) {
  CursorImage hand{Bitmap(32, 32), 10, 1};
  hand.image.at(10, 1) = 0xFFFFFFFF;
  auto bytes = EncodeCursor(hand);
  auto back = DecodeCursor(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->image, hand.image);
  EXPECT_EQ(back->hotX, 10);
  EXPECT_EQ(back->hotY, 1);

  CursorImage outside{Bitmap(4, 4), 4, 0};
  EXPECT_FALSE(DecodeCursor(EncodeCursor(outside))) << "a hot spot off the image";
  bytes[0] = std::byte{'X'};
  EXPECT_FALSE(DecodeCursor(bytes));
  EXPECT_FALSE(DecodeCursor(std::span<const std::byte>(bytes.data(), 5)));
}

}  // namespace
}  // namespace moxvale::gfx
