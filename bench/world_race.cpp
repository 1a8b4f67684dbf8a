// Races of the installation's tracks in this process, the game begun as the
// shell begins it: the race load (set-up and world begin with 16 cars), the
// resident memory during such a race, and WorldDraw's time per frame on each
// track at 640 x 480 and 1024 x 768 (one core draws; the physics task runs
// beside it). Goals: race load <= 0.5 s, resident memory <= 64 MB.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/shell.h"
#include "bench_game.h"
#include "graphics/gx.h"
#include "graphics/mr.h"
#include "race/racesetup.h"
#include "race/world.h"
#include "race/world_local.h"
#include "useful/file.h"
#include "useful/kernel.h"
#include "useful/node.h"
#include "useful/options.h"
#include "useful/random.h"
#include "useful/resource.h"

namespace {

// The eight circuits: the test track has no racing line for AI cars.
const char* const kTracks[] = {"dundas", "kenyon", "uptown", "nfield", "hastings", "heaven", "limbo", "bemidji"};

// The game, begun once for the program.
void TheGame() {
  if (!BenchGameUp()) abort();
}

long ResidentKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
  return -1;
}

WorldData Race16(const char* track) {
  WorldData w;
  snprintf(w.trackname, sizeof w.trackname, "%s", track);
  w.game_opts.time_of_day = GT_NOON;
  w.game_opts.race_type = RT_ENDURO;
  w.game_opts.laps = 3;
  w.game_opts.event_type = EV_RACE;
  SetupSingleRaceCars(&w, "zorvo", 15);
  return w;
}

// Set-up and world begin of a 16-car race, and the memory it holds.
void BM_RaceLoad(benchmark::State& state) {
  TheGame();
  const char* track = kTracks[state.range(0)];
  long rss = 0;
  for (auto _ : state) {
    WorldData w = Race16(track);
    if (!RaceSetupBegin(&w)) {
      state.SkipWithError("race set-up failed");
      return;
    }
    WorldBegin(&w);
    state.PauseTiming();
    for (int i = 0; i < 30; i++) {
      WorldUpdate();
      mrBeginFrame();
      WorldDraw(false);
      mrEndFrame();
    }
    rss = ResidentKb();
    WorldEnd(&w);
    RaceSetupEnd(&w);
    state.ResumeTiming();
  }
  state.counters["rss_MB"] = (double)rss / 1024.0;
  state.SetLabel(track);
}
BENCHMARK(BM_RaceLoad)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(3);

// WorldDraw of one frame with 16 cars (args: track, video mode).
void BM_WorldDraw(benchmark::State& state) {
  TheGame();
  const char* track = kTracks[state.range(0)];
  OptSetInt("GX", "video_mode", (int)state.range(1));
  WorldData w = Race16(track);
  if (!RaceSetupBegin(&w)) {
    state.SkipWithError("race set-up failed");
    return;
  }
  WorldBegin(&w);
  for (auto _ : state) {
    state.PauseTiming();
    WorldUpdate();
    mrBeginFrame();
    state.ResumeTiming();
    WorldDraw(false);
    state.PauseTiming();
    mrEndFrame();
    state.ResumeTiming();
  }
  WorldEnd(&w);
  RaceSetupEnd(&w);
  OptSetInt("GX", "video_mode", VIDEO_640x480x16);
  state.SetLabel(std::string(track) + (state.range(1) == VIDEO_640x480x16 ? " 640x480" : " 1024x768"));
}
BENCHMARK(BM_WorldDraw)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {VIDEO_640x480x16, VIDEO_1024x768x16}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace
