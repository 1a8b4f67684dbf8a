// The replay benchmark: "bench.rpl" (a 16-car race with smoke, skids and
// shadows on) played as fast as frames can be drawn, at 640x480 and
// 1024x768 on the software rasterizer, through the game's own benchmark.
// The counter "fps" is the game's figure, beside its goal (300 at 640x480,
// 150 at 1024x768 on one rasterizer thread, 300 at 1024x768 on four) and
// their ratio; at 2, 4 and 8 threads also the speed-up over one (goal 3.6
// at four), and the peak resident memory of each run (goal 64 MB).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include "bench_game.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/shell.h"
#include "graphics/gx.h"
#include "platform/video.h"
#include "platform/window.h"
#include "race/replay.h"
#include "race/shellstate.h"
#include "useful/bg.h"
#include "useful/except.h"
#include "useful/file.h"
#include "useful/joy.h"
#include "useful/key.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/mouse.h"
#include "useful/node.h"
#include "useful/options.h"
#include "useful/random.h"
#include "useful/resource.h"
#include "useful/scan.h"
#include "useful/sync.h"
#include "useful/task.h"
#include "useful/timer.h"
#include "useful/win.h"

namespace {

// The game with smoke, skid marks and shadows on.
bool GameUp() {
  static bool up = [] {
    if (!BenchGameUp()) return false;
    OptSetInt("GX", "smoke", 1);
    OptSetInt("GX", "skids", 1);
    OptSetInt("GX", "shadow", 1);
    return true;
  }();
  return up;
}

// One thread's figure of each size, for the speed-up of the others.
double g_one_thread[2] = {0, 0};

// Starts a new peak of resident memory for this process.
void ResetPeakResident() {
  if (FILE* f = fopen("/proc/self/clear_refs", "w")) {
    fputs("5", f);
    fclose(f);
  }
}

// The peak resident memory since the last reset, in MB (0 unknown).
double PeakResidentMB() {
  double mb = 0;
  if (FILE* f = fopen("/proc/self/status", "r")) {
    char line[256];
    while (fgets(line, sizeof line, f))
      if (strncmp(line, "VmHWM:", 6) == 0) mb = atof(line + 6) / 1024.0;
    fclose(f);
  }
  return mb;
}

// Arguments: video mode, rasterizer threads. Goals: 300 fps at 640x480 and
// 150 at 1024x768 on one thread, 300 at 1024x768 on four.
void Play(benchmark::State& state) {
  if (!GameUp()) {
    state.SkipWithError("the game could not begin in the data folder");
    return;
  }
  const int mode = (int)state.range(0), threads = (int)state.range(1);
  const int at = mode == VIDEO_640x480x16 ? 0 : 1;
  OptSetInt("GX", "video_mode", mode);
  VideoGetSettings().raster_threads = threads;
  // A window of the frame's size, as the game's is at 1024x768 on the dummy
  // driver's 1024x768 desktop and when windowed at 640x480 on a desktop
  // narrower than 1423 or lower than 1067: frames go straight to it. (In a
  // larger window the renderer scales the frame: the display's work on a
  // real one, SDL's software scaling on the dummy driver.)
  if (SDL_Window* win = WinGetSdlWindow()) {
    const bool small = mode == VIDEO_640x480x16;
    PlatWindowSetWindowed(win, true, small ? 640 : 1024, small ? 480 : 768);
  }
  float fps = 0;
  ResetPeakResident();
  for (auto _ : state) fps = ReplayBenchmark("bench.rpl");
  const double peak = PeakResidentMB();
  VideoGetSettings().raster_threads = 0;
  if (fps <= 0) state.SkipWithError("bench.rpl did not play");
  state.counters["fps"] = fps;
  state.counters["threads"] = threads;
  if (threads == 1)
    g_one_thread[at] = fps;
  else if (g_one_thread[at] > 0)
    state.counters["speedup"] = fps / g_one_thread[at];
  if (threads == 4) state.counters["goal_speedup"] = 3.6;
  state.counters["peak_rss_mb"] = peak;
  state.counters["goal_rss_mb"] = 64;
  const double goal = threads == 1 ? (at == 0 ? 300 : 150) : (threads == 4 && at == 1 ? 300 : 0);
  if (goal > 0) {
    state.counters["goal_fps"] = goal;
    state.counters["ratio"] = fps / goal;
    state.SetLabel(fps >= goal ? "goal met" : "goal NOT met");
  }
}

// one thread first at each size, so that the others give their speed-up
BENCHMARK(Play)
    ->Name("BM_ReplayBenchmark")
    ->ArgNames({"mode", "threads"})
    ->Args({VIDEO_640x480x16, 1})
    ->Args({VIDEO_640x480x16, 2})
    ->Args({VIDEO_640x480x16, 4})
    ->Args({VIDEO_640x480x16, 8})
    ->Args({VIDEO_1024x768x16, 1})
    ->Args({VIDEO_1024x768x16, 2})
    ->Args({VIDEO_1024x768x16, 4})
    ->Args({VIDEO_1024x768x16, 8})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
