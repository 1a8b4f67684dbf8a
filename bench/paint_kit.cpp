// The paint kit's heavy operations on the full 256 x 256 painting: a
// rectangle fill, a brush stroke across it, the composite with the shade,
// and the TGA export and import of the painting.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_kernel.h"
#include "career/tga.h"
#include "graphics/blit.h"
#include "graphics/color_local.h"
#include "graphics/draw2d.h"
#include "graphics/gx.h"
#include "platform/video.h"
#include "useful/resource.h"

namespace {

// Times canvas operations and the TGA writer and reader on one shared World, which the first W()
// call builds and which lives until exit. A canvas therefore holds whatever the benchmark before
// left in it: the fill turns the painting red, the stroke stamps over that, and the composite and
// the export read the result. The current page is shared too, so each benchmark that draws sets it
// first.
constexpr int N = 256;

struct World {
  Canvas work, composite, shade, brush;
  World() {
    BenchKernelUp(64u << 20, true);
    ResourceBegin(".", ".");
    VideoSettings s;
    s.headless = true;
    VideoSetSettings(s);
    gxBegin();
    gxCanvasCreate(&work, N, N, GX_8888);
    gxCanvasCreate(&composite, N, N, GX_8888);
    gxCanvasCreate(&shade, N, N, GX_8888);
    gxCanvasCreate(&brush, 15, 15, GX_8888);
    // The sum can pass 24 bits: at x = y = 255 it is 0x03FFFFFC, and the OR keeps the top byte at
    // 0xFF. The shade is black with (x + y) / 4 in that byte, 0 to 127.
    for (int y = 0; y < N; y++)
      for (int x = 0; x < N; x++) {
        *(uint32_t*)gx_pixel_address(&work, x, y) = 0xFF000000u | (uint32_t)(x * 0x010203 + y * 0x030201);
        *(uint32_t*)gx_pixel_address(&shade, x, y) = (uint32_t)((x + y) / 4) << 24;
      }
    for (int y = 0; y < 15; y++)
      for (int x = 0; x < 15; x++) {
        // A disc around the centre pixel: (6, 3) gives 45 and is red, (7, 0) gives 49 and stays
        // clear.
        int dx = x - 7, dy = y - 7;
        *(uint32_t*)gx_pixel_address(&brush, x, y) = dx * dx + dy * dy < 49 ? 0xFFFF0000u : 0;
      }
  }
};

World& W() {
  static World w;
  return w;
}

void BM_FillWholePainting(benchmark::State& st) {
  World& w = W();
  gxSetPage(&w.work);
  for (auto _ : st) gxFillRect(0, 0, N, N, GX_RED);
  st.SetItemsProcessed(st.iterations() * N * N);
}
BENCHMARK(BM_FillWholePainting);

void BM_BrushStrokeAcross(benchmark::State& st) {
  World& w = W();
  gxSetPage(&w.work);
  for (auto _ : st) gxBrushLine(0, 0, N - 1, N - 1, &w.brush);
  st.SetItemsProcessed(st.iterations() * N);  // stamps
}
BENCHMARK(BM_BrushStrokeAcross);

void BM_CompositeWithShade(benchmark::State& st) {
  World& w = W();
  for (auto _ : st) {
    // The blit covers the whole page before the shade goes on, so the darkening doesn't build up
    // from one iteration to the next.
    gxSetPage(&w.composite);
    gxBlit(&w.work, 0, 0);
    gxAlphaBlit(&w.shade, 0, 0);
  }
  st.SetItemsProcessed(st.iterations() * N * N);
}
BENCHMARK(BM_CompositeWithShade);

void BM_TgaExport(benchmark::State& st) {
  World& w = W();
  for (auto _ : st) benchmark::DoNotOptimize(TgaWrite(&w.work, "bench.tga"));
}
BENCHMARK(BM_TgaExport);

void BM_TgaImport(benchmark::State& st) {
  World& w = W();
  // Written here as well, so that the import also runs when the export benchmark is filtered out.
  TgaWrite(&w.work, "bench.tga");
  for (auto _ : st) benchmark::DoNotOptimize(TgaRead(&w.composite, "bench.tga"));
}
BENCHMARK(BM_TgaImport);

}  // namespace
