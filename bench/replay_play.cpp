// The replay benchmark: "bench.rpl" (a 16-car race with smoke, skids and
// shadows on) played as fast as frames can be drawn, at 640x480 and
// 1024x768 on the software rasterizer, through the game's own benchmark.
// The counter "fps" is the game's figure, beside its goal (300 at 640x480,
// 150 at 1024x768) and their ratio.
#include <benchmark/benchmark.h>

#include "bench_game.h"
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/shell.h"
#include "graphics/gx.h"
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

void Play(benchmark::State& state, int mode, double goal) {
  if (!GameUp()) {
    state.SkipWithError("the game could not begin in the data folder");
    return;
  }
  OptSetInt("GX", "video_mode", mode);
  float fps = 0;
  for (auto _ : state) fps = ReplayBenchmark("bench.rpl");
  if (fps <= 0) state.SkipWithError("bench.rpl did not play");
  state.counters["fps"] = fps;
  state.counters["goal_fps"] = goal;
  state.counters["ratio"] = fps / goal;
  state.SetLabel(fps >= goal ? "goal met" : "goal NOT met");
}

void BM_ReplayBenchmark640x480(benchmark::State& s) { Play(s, VIDEO_640x480x16, 300); }
void BM_ReplayBenchmark1024x768(benchmark::State& s) { Play(s, VIDEO_1024x768x16, 150); }
BENCHMARK(BM_ReplayBenchmark640x480)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ReplayBenchmark1024x768)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
