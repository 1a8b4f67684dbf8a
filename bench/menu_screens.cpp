// Frames per second of the front end's real screens on one core, the game
// begun as the shell begins it on SDL's dummy drivers, at 640x480: the main
// menu, and the single-race menu with its car chooser (the player's car
// turning in 3D), the track chooser and the opponent's car. Each run opens
// the screen through its own function, lets its modal loop draw a number of
// frames and ends it; the time counts the frames after the first (which
// builds the screen's pages) to the end of the last; the time shown is
// per frame. Argument 0: the flip presents nowhere (the game's own drawing);
// 1: it presents through SDL (its dummy driver unless SDL_VIDEODRIVER says
// otherwise, an X display under Xvfb, say).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include "bench_game.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/shell.h"
#include "frontend/frontend_api.h"
#include "frontend/menus.h"
#include "physics/racedefs.h"
#include "platform/video.h"
#include "race/racelists.h"
#include "race/shellstate.h"
#include "ui/ui_local.h"
#include "useful/bg.h"
#include "useful/except.h"
#include "useful/file.h"
#include "useful/joy.h"
#include "useful/key.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/mouse.h"
#include "useful/node.h"
#include "useful/random.h"
#include "useful/resource.h"
#include "useful/scan.h"
#include "useful/sync.h"
#include "useful/task.h"
#include "useful/timer.h"
#include "useful/win.h"

namespace {

bool GameUp() { return BenchGameUp(); }

// Counts the modal loop's frames and ends it after the wanted number.
struct FrameCount {
  int wanted = 0;
  int frames = 0;
  std::chrono::steady_clock::time_point first, last;
};
FrameCount g_count;

void CountFrame() {
  FrameCount& c = g_count;
  auto now = std::chrono::steady_clock::now();
  ++c.frames;
  if (c.frames == 2) c.first = now;  // the first frame has been drawn
  if (c.frames == c.wanted + 2) {
    c.last = now;
    UIEndLoop(UI_RESULT_BACK);
  }
}

template <typename Screen>
void Frames(benchmark::State& state, Screen run) {
  if (!GameUp()) {
    state.SkipWithError("the game could not begin in the data folder");
    return;
  }
  const int frames = 300;
  VideoGetSettings().headless = state.range(0) == 0;
  double seconds = 0;
  int64_t total = 0;
  for (auto _ : state) {
    g_count = FrameCount{};
    g_count.wanted = frames;
    ui_state.frame_hook = CountFrame;
    run();
    ui_state.frame_hook = nullptr;
    if (g_count.frames < frames + 2) {
      state.SkipWithError("the screen's loop ended early");
      return;
    }
    double s = std::chrono::duration<double>(g_count.last - g_count.first).count();
    state.SetIterationTime(s / frames);
    seconds += s;
    total += frames;
  }
  VideoGetSettings().headless = false;
  state.counters["fps"] = seconds > 0 ? (double)total / seconds : 0;
}

void BM_MainMenu(benchmark::State& state) {
  Frames(state, [] { MainMenu(); });
}
BENCHMARK(BM_MainMenu)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SingleRaceMenuCarChooser(benchmark::State& state) {
  Frames(state, [] {
    char car[CARLIST_NAME_SIZE] = {}, track[CARLIST_NAME_SIZE] = {};
    GameOptions options{};
    SingleRaceMenu(car, track, &options);
  });
}
BENCHMARK(BM_SingleRaceMenuCarChooser)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
