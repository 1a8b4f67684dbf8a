// The replay recorder in a 16-car race on "dundas", the game begun as the
// shell begins it: the recorder's cost per physics tick (one frame of every
// car each 6 ticks, the telemetry header every tick) beside a whole physics
// tick of the same race, and the size of the replay file of a race of one
// and two minutes (the 3284-byte setup record and the recording, as the
// player saves it). The physics is stepped here, on this thread, as fast as
// it runs, instead of by the background task's 16 ms clock.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell.h"
#include "physics/phobroot.h"
#include "physics/phys_replay.h"
#include "physics/physics.h"
#include "physics/phystask.h"
#include "race/racesetup.h"
#include "race/world.h"
#include "useful/bg.h"
#include "useful/file.h"
#include "useful/kernel.h"
#include "useful/node.h"
#include "useful/random.h"
#include "useful/resource.h"

namespace {

constexpr int kTicksPerMinute = 3750;  // 62.5 ticks a second

struct Game {
  Game() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char tmpl[] = "/tmp/zorvo-bench-rec-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    root = tmpl;
    FileSetRoot(root.c_str());
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    std::string data = (exe.parent_path().parent_path() / "Data").string();
    if (!KernelBegin()) abort();
    if (chdir(data.c_str()) != 0) abort();
    AppInstallServices();
    RandomBegin();
    NodeBegin(4096);
    if (!ResourceBegin(".", root.c_str())) abort();
    GameBegin();
  }
  std::string root;
};

Game& TheGame() {
  static Game g;
  return g;
}

// A 16-car race begun, its physics taken off the background task so that
// the benchmark steps it.
struct Race {
  WorldData w;
  bool ok = false;
  Race() {
    TheGame();
    snprintf(w.trackname, sizeof w.trackname, "%s", "dundas");
    w.game_opts.time_of_day = GT_NOON;
    w.game_opts.race_type = RT_ENDURO;
    w.game_opts.laps = 3;
    w.game_opts.event_type = EV_RACE;
    SetupSingleRaceCars(&w, "zorvo", 15);
    if (!RaceSetupBegin(&w)) return;
    WorldBegin(&w);
    BGUnHook(PhysicsHook);
    PhysicsSetSyncMode(PHYSICS_SYNC_FAST);  // one tick per call with 16 cars
    ok = true;
  }
  ~Race() {
    if (!ok) return;
    PhysicsSetSyncMode(PHYSICS_SYNC_NORMAL);
    BGHook(PhysicsHook, 0);
    WorldEnd(&w);
    RaceSetupEnd(&w);
  }
  static void Tick() { PhysicsHook(); }
};

std::vector<PhobRoot*> Phobs(int* cars) {
  std::vector<PhobRoot*> v;
  *cars = 0;
  for (int i = 0; i < PhysTaskNumPhobs(); i++) {
    v.push_back(PhysTaskGetPhob(i));
    if (v.back() && v.back()->IsDyno()) ++*cars;
  }
  return v;
}

// The recorder alone, one call per tick as the physics task makes it.
void BM_RecordTick(benchmark::State& state) {
  Race race;
  if (!race.ok) {
    state.SkipWithError("race set-up failed");
    return;
  }
  for (int i = 0; i < 120; i++) Race::Tick();  // cars off the grid
  int cars = 0;
  std::vector<PhobRoot*> phobs = Phobs(&cars);
  for (auto _ : state) {
    PhysReplayRecord(phobs.data(), (int)phobs.size());
    PhysicsAddTick();
  }
  ReplayInfo info = PhysReplayGetInfo();
  state.counters["dynamic_objects"] = cars;
  state.counters["frame_bytes"] = info.frame_size;
  state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_RecordTick)->Unit(benchmark::kNanosecond);

// A whole physics tick of the race (AI, collisions, every car's step, the
// recorder, the packet to the world), for scale.
void BM_PhysicsTick(benchmark::State& state) {
  Race race;
  if (!race.ok) {
    state.SkipWithError("race set-up failed");
    return;
  }
  for (int i = 0; i < 120; i++) Race::Tick();
  int32_t before = PhysicsGetTickCount();
  for (auto _ : state) Race::Tick();
  state.counters["ticks_per_call"] =
      (double)(PhysicsGetTickCount() - before) / (double)(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_PhysicsTick)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The replay file of a race of N minutes (argument), saved as the player
// saves it.
void BM_ReplayFileSize(benchmark::State& state) {
  long size = 0;
  ReplayInfo info{};
  for (auto _ : state) {
    Race race;
    if (!race.ok) {
      state.SkipWithError("race set-up failed");
      return;
    }
    int32_t end = PhysicsGetTickCount() + (int32_t)state.range(0) * kTicksPerMinute;
    int guard = 0;
    while (PhysicsGetTickCount() < end && guard++ < 4 * kTicksPerMinute * (int)state.range(0)) Race::Tick();
    PhysTaskPostRace();  // closes the recording
    info = PhysReplayGetInfo();
    std::string path = TheGame().root + "/minutes.rpl";
    file_id f = FileCreate("c:\\minutes.rpl");
    bool ok = f != FILEID_INVALID && FileWrite(f, &race.w, sizeof race.w) && PhysReplaySave(f);
    if (f != FILEID_INVALID) FileClose(&f);
    if (!ok) {
      state.SkipWithError("the replay could not be saved");
      return;
    }
    std::error_code ec;
    size = (long)std::filesystem::file_size(path, ec);
  }
  double minutes = (double)state.range(0);
  state.counters["file_KB"] = (double)size / 1024.0;
  state.counters["KB_per_minute"] = (double)size / 1024.0 / minutes;
  state.counters["frames"] = info.frame_count;
  state.counters["ring_wrapped"] = info.wrapped ? 1 : 0;
  state.counters["frame_bytes"] = info.frame_size;
}
BENCHMARK(BM_ReplayFileSize)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
