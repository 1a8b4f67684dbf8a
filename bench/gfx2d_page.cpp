// 2D library throughput on a 640 x 480 16-bit page: clear, fill, blit,
// zoom, alpha blit (pixels per second) and text (characters per second),
// each beside memset or memcpy of the same bytes, the physical limit.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_kernel.h"
#include "graphics/font_local.h"
#include "graphics/gx.h"
#include "graphics/stamp_local.h"
#include "platform/video.h"
#include "useful/file.h"
#include "useful/resource.h"

namespace {

constexpr int W = 640, H = 480;
constexpr size_t kPageBytes = (size_t)W * H * 2;

// The kernel, the resource module in a temporary folder holding a font, and
// gx over a headless stand-in; a 640 x 480 page as the current page.
struct World {
  std::string dir;
  Canvas page, src, alpha, small;
  Font* font = nullptr;
  World() {
    dir = BenchKernelUp(64u << 20, true).dir;
    ResourceBegin(".", ".");
    VideoSettings s;
    s.headless = true;
    VideoSetSettings(s);
    gxBegin();
    // A proportional font of 8 x 12 glyphs with mixed runs.
    StampWriter w;
    w.width = 8;
    w.height = 12;
    w.hot_y = 9;
    for (int c = 32; c < 127; ++c) {
      std::vector<int> f(96);
      for (int i = 0; i < 96; ++i) f[i] = ((i * 7 + c) % 5) < 2 ? -1 : (i * 13 + c) & 255;
      w.frames.push_back(f);
      w.user.push_back(FontUserData(c, 0, 8, 0));
    }
    std::vector<uint8_t> file = w.File();
    FileSaveAtomic("bench.fnt", file.data(), file.size());
    font = gxFontLoad("bench.fnt");
    gxCanvasCreate(&page, W, H, GX_565);
    gxCanvasCreate(&src, W, H, GX_565);
    gxCanvasCreate(&alpha, W, H, GX_4444);
    gxCanvasCreate(&small, W / 2, H / 2, GX_565);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint16_t v = (uint16_t)(x * 31 + y * 17), a = (uint16_t)(((x + y) & 15) << 12 | (v & 0xFFF));
        memcpy(gx_pixel_address(&src, x, y), &v, 2);
        memcpy(gx_pixel_address(&alpha, x, y), &a, 2);
        if (x < W / 2 && y < H / 2) memcpy(gx_pixel_address(&small, x, y), &v, 2);
      }
    gxSetPage(&page);
  }
};

World& world() {
  static World* w = new World;  // lives for the whole run
  return *w;
}

void Pixels(benchmark::State& state, size_t pixels_per_iter) {
  state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)pixels_per_iter);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(pixels_per_iter * 2));
}

void BM_MemsetPage(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    memset(w.page.bits, (int)state.iterations() & 0xFF, kPageBytes);
    benchmark::ClobberMemory();
  }
  Pixels(state, (size_t)W * H);
}
BENCHMARK(BM_MemsetPage);

void BM_Clear16(benchmark::State& state) {
  world();
  for (auto _ : state) {
    gxClear(GX_LIGHTGRAY);
    benchmark::ClobberMemory();
  }
  Pixels(state, (size_t)W * H);
}
BENCHMARK(BM_Clear16);

void BM_FillRect16(benchmark::State& state) {
  world();
  for (auto _ : state) {
    gxFillRect(1, 0, W - 1, H, GX_BLUE);  // odd start, even width
    benchmark::ClobberMemory();
  }
  Pixels(state, (size_t)(W - 2) * H);
}
BENCHMARK(BM_FillRect16);

void BM_MemcpyPage(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    memcpy(w.page.bits, w.src.bits, kPageBytes);
    benchmark::ClobberMemory();
  }
  Pixels(state, (size_t)W * H);
}
BENCHMARK(BM_MemcpyPage);

void BM_Blit565(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    gxBlit(&w.src, 0, 0);
    benchmark::ClobberMemory();
  }
  Pixels(state, (size_t)W * H);
}
BENCHMARK(BM_Blit565);

void BM_Zoom2x(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    gxZoom(&w.small, 0, 0, 2.0f, 2.0f);
    benchmark::ClobberMemory();
  }
  Pixels(state, (size_t)W * H);
}
BENCHMARK(BM_Zoom2x);

void BM_AlphaBlit4444(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    gxAlphaBlit(&w.alpha, 0, 0);
    benchmark::ClobberMemory();
  }
  Pixels(state, (size_t)W * H);
}
BENCHMARK(BM_AlphaBlit4444);

const char kLine[] = "Lap 3/12  1:23.417  +0.382  187 km/h  P4 of 8 cars";

// The bytes a line of text covers, copied as the limit for text drawing.
void BM_MemcpyTextLine(benchmark::State& state) {
  World& w = world();
  size_t n = (sizeof kLine - 1) * 8;
  for (auto _ : state) {
    for (int r = 0; r < 12; ++r)
      memcpy(w.page.bits + (size_t)(100 + r) * w.page.wrap, w.src.bits + (size_t)r * w.src.wrap, n * 2);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)(sizeof kLine - 1));
}
BENCHMARK(BM_MemcpyTextLine);

void BM_FontText(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    gxFontPrintf(w.font, nullptr, 0, 10, 110, "%s", kLine);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)(sizeof kLine - 1));
}
BENCHMARK(BM_FontText);

void BM_DebugText(benchmark::State& state) {
  world();
  for (auto _ : state) {
    gxDebugText(10, 200, kLine, GX_WHITE);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)(sizeof kLine - 1));
}
BENCHMARK(BM_DebugText);

}  // namespace
