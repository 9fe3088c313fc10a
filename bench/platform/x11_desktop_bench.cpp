// The X11 desktop's costs on a private Xvfb server:
// - one present of the 321 x 313 player window, through MIT-SHM and
//   through plain XPutImage, at full and at a fading constant alpha, next
//   to the pixel work alone;
// - one present of a changed square of the shown window by its size, with
//   shared memory off and on (on, squares under 128 x 128 are copied all
//   the same): where a copied put stops being cheaper than a shared one;
// - the loop's idle cost: CPU time per minute with one 75 ms timer.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>

#include "platform/x11/pixels.h"
#include "platform/x11/x11_desktop.h"
#include "support/x_session.h"

namespace {

using namespace moxvale;
using namespace moxvale::platform;

testing::XSession& Session() {
  static testing::XSession session;
  return session;
}

gfx::Bitmap PlayerPicture() {
  // A disc-like window: opaque in the middle, transparent corners, a soft
  // edge, as the player's skin is.
  gfx::Bitmap picture(321, 313);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const int dx = x - 160;
      const int dy = y - 156;
      const int d2 = dx * dx + dy * dy;
      const std::uint32_t a = d2 < 140 * 140 ? 255 : d2 < 150 * 150 ? 128 : 0;
      picture.at(x, y) = gfx::Argb(a, a * 200 / 255, a * 100 / 255, a * 50 / 255);
    }
  }
  return picture;
}

// The player picture in a picture of the desktop's own, as the windows'
// back buffers are: presented without a copy.
std::shared_ptr<gfx::Bitmap> DesktopPicture(Desktop& desktop) {
  std::shared_ptr<gfx::Bitmap> picture = desktop.windows()->NewPicture(321, 313, 1);
  const gfx::Bitmap player = PlayerPicture();
  std::ranges::copy(player.pixels(), picture->pixels().begin());
  return picture;
}

std::unique_ptr<Desktop> Open(bool sharedMemory) {
  X11DesktopOptions options;
  options.displayName = Session().name();
  options.useSharedMemory = sharedMemory;
  // Every present sends the whole picture: the cost of one present itself.
  options.presentEconomy = false;
  return OpenX11Desktop(std::move(options));
}

// Arguments: shared memory (0/1), constant alpha.
void BM_Present(benchmark::State& state) {
  if (!Session().ok()) {
    state.SkipWithError("Xvfb could not start");
    return;
  }
  const auto desktop = Open(state.range(0) != 0);
  const WindowHandle window = desktop->windows()->OpenWindow(
      {"bench", {10, 10, 321, 313}}, [](WindowHandle, const Message&) { return MessageResult{0}; });
  desktop->windows()->Show(window);
  const std::shared_ptr<gfx::Bitmap> shown = DesktopPicture(*desktop);
  const gfx::Bitmap& picture = *shown;
  const auto alpha = static_cast<std::uint8_t>(state.range(1));
  for (auto _ : state) {
    desktop->windows()->Present(window, picture, alpha);
  }
  // Wait for the server to finish the last one, so its work is counted.
  XSync(Session().display(), False);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Present)
    ->ArgNames({"shm", "alpha"})
    ->Args({1, 255})
    ->Args({1, 200})
    ->Args({0, 255})
    ->Args({0, 200});

// Arguments: shared memory (0/1), side of the square area changed and
// presented each time, as the player's analyzer and lights are.
void BM_PresentArea(benchmark::State& state) {
  if (!Session().ok()) {
    state.SkipWithError("Xvfb could not start");
    return;
  }
  X11DesktopOptions options;
  options.displayName = Session().name();
  options.useSharedMemory = state.range(0) != 0;
  const auto desktop = OpenX11Desktop(std::move(options));
  const WindowHandle window = desktop->windows()->OpenWindow(
      {"bench", {10, 10, 321, 313}}, [](WindowHandle, const Message&) { return MessageResult{0}; });
  desktop->windows()->Show(window);
  const std::shared_ptr<gfx::Bitmap> shown = DesktopPicture(*desktop);
  gfx::Bitmap& picture = *shown;
  const auto side = static_cast<int>(state.range(1));
  const gfx::Rect area{100, 100, side, side};
  std::uint32_t step = 0;
  for (auto _ : state) {
    picture.at(area.x, area.y) = gfx::Argb(255, step++ & 0xFF, 0, 0);
    desktop->windows()->Present(window, picture, 255, area);
  }
  XSync(Session().display(), False);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PresentArea)->ArgNames({"shm", "side"})->ArgsProduct({{1, 0}, {32, 90, 160, 300}});

// The pixel work of a present alone: constant alpha and shape.
void BM_PresentPixelWork(benchmark::State& state) {
  const gfx::Bitmap picture = PlayerPicture();
  std::vector<std::uint32_t> target(picture.pixels().size());
  const auto alpha = static_cast<std::uint8_t>(state.range(0));
  for (auto _ : state) {
    platform::x11::ScaleByConstantAlpha(picture.pixels(), target, alpha);
    benchmark::DoNotOptimize(platform::x11::OpaqueRectangles(picture));
  }
}
BENCHMARK(BM_PresentPixelWork)->ArgName("alpha")->Arg(255)->Arg(200);

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Ten seconds of the loop with only a 75 ms window timer running.
void BM_IdleLoop(benchmark::State& state) {
  if (!Session().ok()) {
    state.SkipWithError("Xvfb could not start");
    return;
  }
  const auto desktop = Open(true);
  constexpr Milliseconds kRun{10'000};
  int ticks = 0;
  const WindowHandle window =
      desktop->windows()->CreateMessageWindow([&](WindowHandle, const Message& m) -> MessageResult {
        if (m.id == MessageId::Timer) {
          ++ticks;
        }
        return 0;
      });
  double cpu = 0;
  for (auto _ : state) {
    ticks = 0;
    desktop->loop()->StartTimer(window, 130, Milliseconds(75));
    const ThreadTimerId stop =
        desktop->loop()->StartThreadTimer(kRun, [&](ThreadTimerId) { desktop->loop()->Quit(0); });
    const double before = CpuSeconds();
    desktop->loop()->Run();
    cpu = CpuSeconds() - before;
    desktop->loop()->StopThreadTimer(stop);
    desktop->loop()->StopTimer(window, 130);
  }
  state.counters["cpu_ms_per_minute"] = cpu * 1000.0 * 60'000.0 / static_cast<double>(kRun.count());
  state.counters["ticks"] = ticks;
}
BENCHMARK(BM_IdleLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
