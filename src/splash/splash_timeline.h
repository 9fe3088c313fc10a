#pragma once

// The intro's fixed timeline as a pure function of the tick: which images
// make a frame, where, and at what constant alpha. The window only counts
// ticks and draws what this says.
//
// Ticks come every 40 ms. Tick 1 to 128 each compose a frame: the dark
// picture as the base, then the layers below bottom to top. Ticks 129 to
// 157 hold the frame of tick 128, and tick 158 (6.32 s after the show)
// starts the fade-out. Before tick 1 the window shows the bright picture
// with the name.

#include <array>
#include <cstdint>
#include <string_view>

#include "gfx/geometry.h"
#include "platform/message.h"

namespace moxvale::splash {

namespace timer {
inline constexpr platform::TimerId kTick = 129;
}  // namespace timer
inline constexpr platform::Milliseconds kTickPeriod{40};
inline constexpr int kLastFrameTick = 128;
inline constexpr int kCloseTick = 158;

// The artwork's picture of the composed frame; never shown (the first frame
// covers it whole), so it is neither decoded nor drawn into.
inline constexpr std::string_view kBackgroundImage = "S_BACKGROUND.BMP";
// The bright picture: the first frame, then a layer fading out.
inline constexpr std::string_view kFlashImage = "S_FLASH.BMP";
// The base every composed frame starts from, copied whole.
inline constexpr std::string_view kBaseImage = "S_DARKFLASH.BMP";

struct SplashLayer {
  std::string_view image;
  gfx::Point at;
};

// The layers over the base, bottom to top.
inline constexpr std::array<SplashLayer, 7> kLayers{{
    {"S_TRACKER.BMP", {0, 0}},
    {kFlashImage, {0, 0}},
    {"S_CELLSSMOOTH.BMP", {148, 81}},
    {"S_CELLS.BMP", {157, 85}},
    {"S_ANALYZERSHADOW.BMP", {52, 213}},
    {"S_ANALYZER.BMP", {51, 212}},
    {"S_LABEL.BMP", {20, 259}},
}};
// The name, on top of the first frame too.
inline constexpr const SplashLayer& kLabelLayer = kLayers.back();

// The constant alpha of each layer of kLayers on a tick from 1 to 128; a
// layer at 0 is not drawn on that tick.
using LayerAlphas = std::array<std::uint8_t, kLayers.size()>;
LayerAlphas LayerAlphasAt(int tick);

}  // namespace moxvale::splash
