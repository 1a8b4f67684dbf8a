// Rasterizer speed: the race-like reference frame (9,344 triangles: a
// textured ground in perspective, 16 car-sized cylinders, 64 blended smoke
// quads; bilinear mip-mapped texture, modulate, fog, z test) at 640x480 and
// 1024x768 with the widest vector code and narrower ones, fill rates beside
// memset of the same surface, triangle rate, and the reference program run
// in the same process when it can be built. Frames per second are counted
// per wall-clock second on both sides; each one-thread scene gives its
// ratio to the reference from runs of both taking turns (medians);
// bench/run-raster.sh pins the whole run (the reference program included)
// to one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/raster.h"
#include "platform/raster_frame.h"
#include "tests/support/raster_scene.h"

namespace {

using namespace raster_scene;

// The reference program (software OpenGL, one thread), built and run when
// its library is installed; its frames per second become counters. Its
// source is bench/reference/osmesa-scene.cpp of this tree, or the file that
// ZORVO_BENCH_REFERENCE names.
std::string ReferenceSource() {
  if (const char* p = getenv("ZORVO_BENCH_REFERENCE")) return p;
  return ZORVO_SOURCE_DIR "/bench/reference/osmesa-scene.cpp";
}

// The reference's frames per second at 640x480 and 1024x768 (0: not run),
// the median of BM_ReferenceProgram's runs.
double g_reference_fps[2] = {0, 0};
// The one-thread frames a second of each size, for the speed-up of more.
double g_one_thread_fps[2] = {0, 0};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// Runs of the reference at each size, and of ours beside them:
// ZORVO_BENCH_REFERENCE_RUNS (default 5; 0: the reference is not run).
int ReferenceRounds() {
  const char* n = getenv("ZORVO_BENCH_REFERENCE_RUNS");
  return n ? atoi(n) : 5;
}

// The reference program built once for the whole run in a folder of its
// own, removed at exit; empty where it could not be built, and why.
std::string g_reference_dir, g_reference_exe, g_reference_error;

void RemoveReference() {
  std::error_code ec;
  if (!g_reference_dir.empty()) std::filesystem::remove_all(g_reference_dir, ec);
}

bool BuildReference() {
  static bool tried = false;
  if (tried) return !g_reference_exe.empty();
  tried = true;
  std::string src = ReferenceSource();
  FILE* probe = fopen(src.c_str(), "r");
  if (!probe) {
    g_reference_error = "reference source not found: " + src;
    return false;
  }
  fclose(probe);
  if (src.find('\'') != std::string::npos) {
    g_reference_error = "reference source path holds a quote; give it another path";
    return false;
  }
  char dir[] = "/tmp/zorvo_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    g_reference_error = "no temporary folder";
    return false;
  }
  g_reference_dir = dir;
  atexit(RemoveReference);
  const std::string exe = g_reference_dir + "/osmesa-scene";
  std::string build = "g++ -O2 -o '" + exe + "' '" + src + "' -lOSMesa >/dev/null 2>&1";
  if (system(build.c_str()) != 0) {
    g_reference_error = "reference not built (libosmesa6-dev missing?)";
    return false;
  }
  g_reference_exe = exe;
  return true;
}

// One run of the reference at 640x480 (size 0) or 1024x768 (1): its frames
// per second, 0 where it failed.
double ReferenceRun(int size) {
  const char* sizes[2] = {"640 480", "1024 768"};
  std::string cmd = "cd '" + g_reference_dir + "' && LP_NUM_THREADS=0 '" + g_reference_exe + "' " + sizes[size] + " 2";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  char line[512];
  double got = 0;
  while (fgets(line, sizeof line, p)) {
    const char* e = strstr(line, "= ");
    if (e) got = atof(e + 2);
    fputs(line, stderr);
  }
  pclose(p);
  return got;
}

void Spread(benchmark::State& st, const std::string& name, const std::vector<double>& v) {
  if (v.empty()) return;
  st.counters[name + "_min"] = *std::min_element(v.begin(), v.end());
  st.counters[name + "_max"] = *std::max_element(v.begin(), v.end());
}

// Runs the reference ReferenceRounds() times at each size, the sizes taking
// turns; its counters are the median, the lowest and the highest frames
// per second of each.
void BM_ReferenceProgram(benchmark::State& st) {
  const int rounds = ReferenceRounds();
  if (rounds < 1) {
    st.SkipWithError(rounds == 0 ? "not run (ZORVO_BENCH_REFERENCE_RUNS=0)"
                                 : "ZORVO_BENCH_REFERENCE_RUNS is not a number of runs");
    return;
  }
  if (!BuildReference()) {
    st.SkipWithError(g_reference_error.c_str());
    return;
  }
  std::vector<double> fps[2];
  for (auto _ : st) {
    for (int run = 0; run < rounds; ++run)
      for (int i = 0; i < 2; ++i)
        if (const double got = ReferenceRun(i); got > 0) fps[i].push_back(got);
  }
  const char* names[2] = {"640x480", "1024x768"};
  for (int i = 0; i < 2; ++i) {
    g_reference_fps[i] = Median(fps[i]);
    st.counters[std::string("fps_") + names[i]] = g_reference_fps[i];
    Spread(st, std::string("fps_") + names[i], fps[i]);
  }
  st.counters["runs"] = rounds;
}
// First, so that the scenes after it can give their ratio to it.
BENCHMARK(BM_ReferenceProgram)->Iterations(1)->Unit(benchmark::kSecond);

// Arguments: width, height, widest vector code allowed (16, 8, or 1 for
// none), rasterizer threads.
void BM_ReferenceScene(benchmark::State& st) {
  Frame f((int)st.range(0), (int)st.range(1));
  SceneGeometry g;
  SceneStates(f.r);
  RasterSetVectorLanes(f.r, (int)st.range(2));
  // ZORVO_BENCH_FETCH=1 reads texels with gathers, 2 with one load per lane
  // (else the choice timed at start-up)
  if (const char* fetch = getenv("ZORVO_BENCH_FETCH"))
    RasterSetFetch(f.r, atoi(fetch) == 1   ? RASTER_FETCH_GATHER
                        : atoi(fetch) == 2 ? RASTER_FETCH_LOADS
                                           : RASTER_FETCH_AUTO);
  const int threads = (int)st.range(3);
  RasterSetThreads(f.r, threads);
  // wall-clock frames per second, as the reference program counts them
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    DrawScene(f, g);
    benchmark::DoNotOptimize(f.pix.data());
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  st.counters["fps"] = wall > 0 ? (double)st.iterations() / wall : 0.0;
  st.counters["tris"] = (double)(g.solid.size() + g.blend.size()) / 3;
  st.counters["threads"] = threads;
  // the texel reads the timing at start-up chose (1 gathers, 2 loads)
  st.counters["fetch"] = RasterAutoFetch();
  if (const char* fetch = getenv("ZORVO_BENCH_FETCH")) st.counters["fetch_set"] = atoi(fetch);
  // several threads: the speed-up over one, four beside its goal
  const int size = f.w == 640 ? 0 : (f.w == 1024 ? 1 : -1);
  if (size >= 0 && threads == 1 && st.range(2) == 16) g_one_thread_fps[size] = st.counters["fps"];
  if (size >= 0 && threads > 1 && g_one_thread_fps[size] > 0) {
    st.counters["speedup"] = st.counters["fps"] / g_one_thread_fps[size];
    if (threads == 4) st.counters["goal_speedup"] = 3.6;
  }
  // the reference draws on one thread: the ratio is of the medians of runs
  // of ours and of the reference's at this size taking turns, so that a
  // load that comes and goes weighs on both alike
  const int at = threads != 1 ? -1 : f.w == 640 ? 0 : (f.w == 1024 ? 1 : -1);
  const int rounds = ReferenceRounds();
  double paired = 0, anchor = 0;
  if (at >= 0 && rounds >= 1 && BuildReference()) {
    std::vector<double> ours, ref;
    for (int k = 0; k < rounds; ++k) {
      if (const double got = ReferenceRun(at); got > 0) ref.push_back(got);
      int frames = 0;
      const auto t1 = std::chrono::steady_clock::now();
      double el = 0;
      do {
        DrawScene(f, g);
        ++frames;
        el = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
      } while (el < 0.5);
      ours.push_back(frames / el);
    }
    paired = Median(ours);
    anchor = Median(ref);
    st.counters["paired_fps"] = paired;
    Spread(st, "paired_fps", ours);
    st.counters["anchor_fps"] = anchor;
    Spread(st, "anchor_fps", ref);
    st.counters["pairs"] = rounds;
  }
  if (anchor > 0) {
    const double ratio = paired / anchor;
    // eight lanes forced: 4.5 and 3.2 times; else 4 and 3
    const double goal = st.range(2) == 8 ? (at == 0 ? 4.5 : 3.2) : (at == 0 ? 4.0 : 3.0);
    st.counters["ratio"] = ratio;
    st.counters["goal_ratio"] = goal;
    std::string label = ratio >= goal ? "goal met" : "goal NOT met";
    // the cost of each screen pixel added from 640x480 to 1024x768 (frame
    // time difference / pixel difference), ours beside the reference's
    if (at == 1 && g_one_thread_fps[0] > 0 && g_reference_fps[0] > 0 && st.range(2) == 16) {
      const double added = 1024.0 * 768 - 640.0 * 480;
      const double ours = (1.0 / st.counters["fps"] - 1.0 / g_one_thread_fps[0]) / added * 1e9;
      const double ref = (1.0 / g_reference_fps[1] - 1.0 / g_reference_fps[0]) / added * 1e9;
      st.counters["ns_per_added_pixel"] = ours;
      st.counters["anchor_ns_per_added_pixel"] = ref;
      label += ours < ref ? ", added pixels cheaper" : ", added pixels NOT cheaper";
    }
    st.SetLabel(label);
  }
  if (const char* out = getenv("ZORVO_BENCH_PPM")) {
    // the last frame, for a look
    std::string name = std::string(out) + "_" + std::to_string(f.w) + ".ppm";
    if (FILE* fp = fopen(name.c_str(), "wb")) {
      fprintf(fp, "P6\n%d %d\n255\n", f.w, f.h);
      for (uint16_t p : f.pix) {
        uint32_t c = RasterUnpack(p, false);
        unsigned char rgb[3] = {(unsigned char)(c >> 16), (unsigned char)(c >> 8), (unsigned char)c};
        fwrite(rgb, 1, 3, fp);
      }
      fclose(fp);
    }
  }
}
BENCHMARK(BM_ReferenceScene)
    ->Args({640, 480, 16, 1})
    ->Args({1024, 768, 16, 1})
    ->Args({640, 480, 8, 1})
    ->Args({1024, 768, 8, 1})
    ->Args({1024, 768, 1, 1})
    ->Args({640, 480, 16, 2})
    ->Args({640, 480, 16, 4})
    ->Args({640, 480, 16, 8})
    ->Args({1024, 768, 16, 2})
    ->Args({1024, 768, 16, 4})
    ->Args({1024, 768, 16, 8})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Fill rate: full-screen quads, textured bilinear, fogged, z-tested; blended
// or not. Pixels per second.
void BM_Fill(benchmark::State& st) {
  Frame f((int)st.range(0), (int)st.range(1));
  bool blend = st.range(2) != 0;
  RasterSetState(f.r, RS_CULLMODE, RASTER_CULL_NONE);
  RasterSetState(f.r, RS_TEXTUREMIN, RASTER_FILTER_MIPLINEAR);
  RasterSetState(f.r, RS_TEXTUREMAG, RASTER_FILTER_LINEAR);
  RasterSetState(f.r, RS_FOGENABLE, 1);
  RasterSetState(f.r, RS_FOGCOLOR, 0x8C8CA0);
  RasterSetState(f.r, RS_ZWRITEENABLE, blend ? 0 : 1);
  RasterSetState(f.r, RS_ALPHABLENDENABLE, blend);
  RasterSetState(f.r, RS_SRCBLEND, RASTER_BLEND_SRCALPHA);
  RasterSetState(f.r, RS_DESTBLEND, RASTER_BLEND_INVSRCALPHA);
  float W = (float)f.w, H = (float)f.h;
  // texture a little magnified so that bilinear filtering works on level 0
  uint32_t col = 0xB4C8C8C8u;
  RasterTLVertex v[4] = {{0, 0, 0.5f, 1, col, 0xC0000000u, 0, 0},
                         {W, 0, 0.5f, 1, col, 0xC0000000u, W / 300, 0},
                         {W, H, 0.5f, 1, col, 0xC0000000u, W / 300, H / 300},
                         {0, H, 0.5f, 1, col, 0xC0000000u, 0, H / 300}};
  const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
  RasterClear(f.r, 0, 0, f.w, f.h, true, 0, true, 1.0f);
  for (auto _ : st) {
    RasterDrawScreen(f.r, v, 4, idx, 6);
    benchmark::DoNotOptimize(f.pix.data());
  }
  st.SetItemsProcessed((int64_t)st.iterations() * f.w * f.h);
  st.SetLabel(blend ? "pixels: textured bilinear fogged z-tested blended"
                    : "pixels: textured bilinear fogged z-tested z-written");
}
BENCHMARK(BM_Fill)
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1024, 768, 0})
    ->Args({1024, 768, 1})
    ->Unit(benchmark::kMicrosecond);

// The physical limit: writing every pixel of the same surface once.
void BM_Memset(benchmark::State& st) {
  std::vector<uint16_t> pix((size_t)st.range(0) * st.range(1));
  int v = 0;
  for (auto _ : st) {
    memset(pix.data(), v++ & 0xFF, pix.size() * 2);
    benchmark::DoNotOptimize(pix.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed((int64_t)st.iterations() * (int64_t)pix.size());
  st.SetLabel("pixels: memset");
}
BENCHMARK(BM_Memset)->Args({640, 480})->Args({1024, 768})->Unit(benchmark::kMicrosecond);

// Triangle rate: 10,000 small textured, fogged, z-tested triangles (about
// 32 pixels each) spread over the screen, in perspective.
void BM_Triangles(benchmark::State& st) {
  Frame f(640, 480);
  SceneStates(f.r);
  std::vector<RasterLVertex> t;
  uint32_t seed = 12345;
  auto rnd = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 10000; ++i) {
    float z = 5 + rnd() * 20, x = (rnd() - 0.5f) * z * 1.2f, y = 1.5f + (rnd() - 0.5f) * z * 0.9f;
    float s = z * 0.018f;
    t.push_back(V(x, y, z, 0, 0, 200, 200, 200, 255));
    t.push_back(V(x + s, y, z, 1, 0, 200, 200, 200, 255));
    t.push_back(V(x, y + s, z, 0, 1, 200, 200, 200, 255));
  }
  for (auto _ : st) {
    RasterClear(f.r, 0, 0, f.w, f.h, true, 0, true, 1.0f);
    RasterDrawLit(f.r, t.data(), (int)t.size(), nullptr, 0);
    benchmark::DoNotOptimize(f.pix.data());
  }
  st.SetItemsProcessed((int64_t)st.iterations() * 10000);
  st.SetLabel("triangles");
}
BENCHMARK(BM_Triangles)->Unit(benchmark::kMillisecond);

}  // namespace
