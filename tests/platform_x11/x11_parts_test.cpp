// The parts of the X11 desktop that need no server: pixel work, the
// XSETTINGS reader and the media player's exit on a bus that stopped
// answering.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/dbus/bus_flush.h"
#include "platform/dbus/bus_handles.h"
#include "platform/dbus/mpris_player.h"
#include "platform/x11/pixels.h"
#include "platform/x11/xsettings.h"
#include "support/idle_media_control.h"

namespace moxvale::platform::x11 {
namespace {

using dbus::BusConnection;
using dbus::kShutdownFlushBound;
using dbus::MessagePtr;
using dbus::MprisPlayer;

// ---- pixels ----

TEST(PixelsTest, ConstantAlphaScalesAllChannelsRounded) {
  const std::vector<std::uint32_t> source{gfx::Argb(255, 255, 128, 0), gfx::Argb(128, 100, 1, 128)};
  std::vector<std::uint32_t> target(2);
  ScaleByConstantAlpha(source, target, 255);
  EXPECT_EQ(target, source);
  ScaleByConstantAlpha(source, target, 0);
  EXPECT_EQ(target, (std::vector<std::uint32_t>{0, 0}));
  ScaleByConstantAlpha(source, target, 239);
  // c * 239 / 255 rounded: 255 -> 239, 128 -> 120, 100 -> 94, 1 -> 1.
  EXPECT_EQ(target[0], gfx::Argb(239, 239, 120, 0));
  EXPECT_EQ(target[1], gfx::Argb(120, 94, 1, 120));
  // Exact for every channel value and alpha.
  for (std::uint32_t a = 0; a < 256; a += 15) {
    for (std::uint32_t c = 0; c < 256; ++c) {
      const std::vector<std::uint32_t> one{gfx::Argb(c, c, c, c)};
      std::vector<std::uint32_t> out(1);
      ScaleByConstantAlpha(one, out, static_cast<std::uint8_t>(a));
      const std::uint32_t expected = (c * a * 2 + 255) / 510;
      ASSERT_EQ(gfx::BlueOf(out[0]), expected) << "c=" << c << " a=" << a;
    }
  }
}

TEST(PixelsTest, ShapeCoversPixelsAboveZeroAlphaInMergedBands) {
  // Rows 0-1: a ring's top (x 1..3); row 2: two runs; row 3: empty.
  gfx::Bitmap picture(5, 4);
  for (int x = 1; x <= 3; ++x) {
    picture.at(x, 0) = picture.at(x, 1) = gfx::Argb(1, 0, 0, 0);
  }
  picture.at(0, 2) = gfx::Argb(255, 1, 2, 3);
  picture.at(4, 2) = gfx::Argb(10, 0, 0, 0);
  const std::vector<XRectangle> shape = OpaqueRectangles(picture);
  ASSERT_EQ(shape.size(), 3u);
  const auto is = [](const XRectangle& r, int x, int y, int w, int h) {
    return r.x == x && r.y == y && r.width == w && r.height == h;
  };
  EXPECT_TRUE(is(shape[0], 1, 0, 3, 2));
  EXPECT_TRUE(is(shape[1], 0, 2, 1, 1));
  EXPECT_TRUE(is(shape[2], 4, 2, 1, 1));
  EXPECT_TRUE(OpaqueRectangles(gfx::Bitmap(3, 3)).empty());
}

TEST(PixelsTest, TheVisibleMaskTellsWhenAnAreaChangedItsShape) {
  // 70 wide: rows of two words, the second one partly used.
  struct Case {
    const char* what;
    gfx::Point at;
    std::uint32_t pixel;
    bool changed;
  };
  const Case cases[] = {
      {"the same pixel", {3, 1}, gfx::Argb(255, 9, 9, 9), false},
      {"a new colour, still opaque", {3, 1}, gfx::Argb(255, 1, 2, 3), false},
      {"opaque turned transparent in the first word", {3, 1}, 0, true},
      {"opaque turned transparent at a word's last bit", {63, 2}, 0, true},
      {"opaque turned transparent in the second word", {69, 2}, 0, true},
      {"faint but still visible", {69, 2}, gfx::Argb(1, 0, 0, 0), false},
      {"outside the area", {0, 0}, 0, false},
  };
  for (const Case& c : cases) {
    gfx::Bitmap picture(70, 3);
    for (std::uint32_t& p : picture.pixels()) {
      p = gfx::Argb(255, 9, 9, 9);
    }
    VisibleMask mask;
    mask.Reset(70, 3);
    EXPECT_TRUE(mask.Update(picture, {0, 0, 70, 3})) << "from transparent";
    picture.at(c.at.x, c.at.y) = c.pixel;
    EXPECT_EQ(mask.Update(picture, {2, 1, 68, 2}), c.changed) << c.what;
    EXPECT_FALSE(mask.Update(picture, {2, 1, 68, 2})) << c.what << ": recorded";
  }
  // Against a pixel-by-pixel record, over areas that start and end
  // anywhere in a word: only the area's pixels count and are recorded.
  constexpr int kWidth = 150;
  gfx::Bitmap picture(kWidth, 1);
  std::vector<bool> recorded(kWidth, false);
  VisibleMask mask;
  mask.Reset(kWidth, 1);
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525 + 1013904223;
    return seed >> 8;
  };
  for (int round = 0; round < 400; ++round) {
    for (int flips = static_cast<int>(next() % 4); flips > 0; --flips) {
      std::uint32_t& pixel = picture.at(static_cast<int>(next() % kWidth), 0);
      pixel = pixel == 0 ? gfx::Argb(next() % 255 + 1, 0, 0, 0) : 0;
    }
    const int x = static_cast<int>(next() % kWidth);
    const int width = static_cast<int>(next() % static_cast<std::uint32_t>(kWidth - x)) + 1;
    bool expected = false;
    for (int i = x; i < x + width; ++i) {
      const bool visible = picture.at(i, 0) != 0;
      expected = expected || visible != recorded[static_cast<std::size_t>(i)];
      recorded[static_cast<std::size_t>(i)] = visible;
    }
    ASSERT_EQ(mask.Update(picture, {x, 0, width, 1}), expected) << "round " << round;
  }
}

// ---- XSETTINGS ----

// A little-endian settings blob: an integer, a string and a colour.
std::vector<std::uint8_t> SettingsBlob(bool bigEndian) {
  std::vector<std::uint8_t> blob;
  const auto put = [&](std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
      const int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
      blob.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  const auto name = [&](std::string_view text) {
    put(static_cast<std::uint32_t>(text.size()), 2);
    blob.insert(blob.end(), text.begin(), text.end());
    while (blob.size() % 4 != 0) {
      blob.push_back(0);
    }
  };
  blob.push_back(bigEndian ? 1 : 0);
  blob.insert(blob.end(), 3, 0);
  put(7, 4);          // serial
  put(3, 4);          // three settings
  blob.push_back(1);  // string
  blob.push_back(0);
  name("Net/ThemeName");
  put(0, 4);
  put(5, 4);
  blob.insert(blob.end(), {'A', 'd', 'w', 'a', 'i', 0, 0, 0});
  blob.push_back(2);  // colour
  blob.push_back(0);
  name("Gtk/Color");
  put(0, 4);
  blob.insert(blob.end(), 8, 0xFF);
  blob.push_back(0);  // integer
  blob.push_back(0);
  name("Net/DndDragThreshold");
  put(0, 4);
  put(8, 4);
  return blob;
}

TEST(XSettingsTest, FindsTheIntegerPastOtherTypesInBothByteOrders) {
  for (const bool bigEndian : {false, true}) {
    const std::vector<std::uint8_t> blob = SettingsBlob(bigEndian);
    EXPECT_EQ(FindIntegerSetting(blob, "Net/DndDragThreshold"), 8) << bigEndian;
    EXPECT_FALSE(FindIntegerSetting(blob, "Net/ThemeName"));  // a string, not an integer
    EXPECT_FALSE(FindIntegerSetting(blob, "Net/Missing"));
  }
}

TEST(XSettingsTest, TruncatedOrEmptyBlobFindsNothing) {
  const std::vector<std::uint8_t> blob = SettingsBlob(false);
  for (std::size_t size = 0; size < blob.size(); size += 3) {
    const std::span<const std::uint8_t> part(blob.data(), size);
    EXPECT_FALSE(FindIntegerSetting(part, "Net/DndDragThreshold")) << size;
  }
}

// ---- the media player on a bus that stops answering ----

// The bus daemon's end of a connection: answers Hello (and every other call
// with an empty reply) until it is told to stop, then reads nothing more,
// as a daemon stopped with SIGSTOP.
int AnswerEverything(sd_bus_message* message, void* userdata, sd_bus_error*) {
  sd_bus* daemon = static_cast<sd_bus*>(userdata);
  std::uint8_t type = 0;
  sd_bus_message_get_type(message, &type);
  if (type != SD_BUS_MESSAGE_METHOD_CALL) {
    return 0;
  }
  sd_bus_message* reply = nullptr;
  const int made = sd_bus_message_new_method_return(message, &reply);
  const MessagePtr owner(reply);
  if (made >= 0) {
    if (std::strcmp(sd_bus_message_get_member(message), "Hello") == 0) {
      sd_bus_message_append(reply, "s", ":1.1");
    }
    sd_bus_send(daemon, reply, nullptr);
  }
  return 1;
}

TEST(MprisPlayerTest, IsTakenOffABusThatStoppedReadingWithinTheShutdownBound) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
  sd_id128_t id{};
  ASSERT_GE(sd_id128_randomize(&id), 0);
  sd_bus* daemon = nullptr;
  sd_bus* bus = nullptr;
  ASSERT_GE(sd_bus_new(&daemon), 0);
  const BusConnection daemonEnd(daemon);
  ASSERT_GE(sd_bus_set_fd(daemon, ends[0], ends[0]), 0);
  ASSERT_GE(sd_bus_set_server(daemon, 1, id), 0);
  ASSERT_GE(sd_bus_set_anonymous(daemon, 1), 0);
  ASSERT_GE(sd_bus_add_filter(daemon, nullptr, AnswerEverything, daemon), 0);
  ASSERT_GE(sd_bus_start(daemon), 0);
  ASSERT_GE(sd_bus_new(&bus), 0);
  const BusConnection clientEnd(bus);
  ASSERT_GE(sd_bus_set_fd(bus, ends[1], ends[1]), 0);
  ASSERT_GE(sd_bus_set_bus_client(bus, 1), 0);
  ASSERT_GE(sd_bus_set_anonymous(bus, 1), 0);
  ASSERT_GE(sd_bus_start(bus), 0);
  // Both ends run until the client has its name.
  for (int i = 0; i < 200 && sd_bus_is_ready(bus) <= 0; ++i) {
    while (sd_bus_process(daemon, nullptr) > 0) {
    }
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    sd_bus_wait(bus, 5'000);
  }
  ASSERT_GT(sd_bus_is_ready(bus), 0);

  testing::IdleMediaControl control(PlaybackState::Stopped, /*canRaise=*/false);
  std::unique_ptr<MprisPlayer> mpris = MprisPlayer::Publish(bus, control, "");
  ASSERT_NE(mpris, nullptr);
  // The daemon stops reading; the program goes on announcing until the
  // socket is full and its messages queue up.
  for (int i = 0; i < 100'000 && (sd_bus_get_events(bus) & POLLOUT) == 0; ++i) {
    mpris->Seeked(Microseconds(i));
    sd_bus_process(bus, nullptr);
  }
  ASSERT_NE(sd_bus_get_events(bus) & POLLOUT, 0) << "the socket never filled";

  const auto start = std::chrono::steady_clock::now();
  mpris.reset();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, kShutdownFlushBound);  // it did try for the whole bound
  EXPECT_LT(took, 2 * kShutdownFlushBound + std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace moxvale::platform::x11
