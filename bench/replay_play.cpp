// The replay benchmark: "bench.rpl" (a 16-car race with smoke, skids and
// shadows on) played as fast as frames can be drawn, at 640x480 and
// 1024x768 on the software rasterizer, through the game's own benchmark.
// The counter "fps" is the game's figure; the goal at 640x480 is 150.
#include <benchmark/benchmark.h>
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

std::string DataDir() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "Data";
  exe[n] = 0;
  std::string p = exe;
  p = p.substr(0, p.rfind('/'));
  return p.substr(0, p.rfind('/')) + "/Data";
}

// The game begun once from the built data folder, user files in a
// temporary folder.
bool GameUp() {
  static bool up = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    char tmpl[] = "/tmp/zorvo-bench-replay-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    std::filesystem::create_directories(std::string(tmpl) + "/Config");
    FileSetRoot(tmpl);
    TimerBegin();
    SyncBegin();
    TaskBegin();
    FileBegin();
    LogBegin();
    BGBegin();
    ExceptBegin();
    MemBegin(64u << 20);
    WinBegin();
    KeyBegin();
    ScanBegin();
    MouseBegin();
    JoyBegin();
    if (chdir(DataDir().c_str()) != 0) return false;
    RandomBegin();
    NodeBegin(4096);
    if (!ResourceBegin(".", tmpl)) return false;
    AppInstallServices();
    ShellStateReset();
    GameBegin();
    OptSetInt("GX", "smoke", 1);
    OptSetInt("GX", "skids", 1);
    OptSetInt("GX", "shadow", 1);
    return true;
  }();
  return up;
}

void Play(benchmark::State& state, int mode) {
  if (!GameUp()) {
    state.SkipWithError("the game could not begin in the data folder");
    return;
  }
  OptSetInt("GX", "video_mode", mode);
  float fps = 0;
  for (auto _ : state) fps = ReplayBenchmark("bench.rpl");
  if (fps <= 0) state.SkipWithError("bench.rpl did not play");
  state.counters["fps"] = fps;
  state.counters["goal_fps"] = 150;
}

void BM_ReplayBenchmark640x480(benchmark::State& s) { Play(s, VIDEO_640x480x16); }
void BM_ReplayBenchmark1024x768(benchmark::State& s) { Play(s, VIDEO_1024x768x16); }
BENCHMARK(BM_ReplayBenchmark640x480)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ReplayBenchmark1024x768)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
