// The replay recorder in a 16-car race on "dundas", the game begun as the
// shell begins it: the recorder's cost per physics tick (one frame of every
// car each 6 ticks, the telemetry header every tick) beside a whole physics
// tick of the same race, and the size of the replay file of a race of one
// and two minutes (the 3284-byte setup record and the recording, as the
// player saves it). The physics is stepped here, on this thread, as fast as
// it runs, on the background task but not by its 16 ms clock.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/shell.h"
#include "bench_game.h"
#include "physics/phobroot.h"
#include "physics/phys_replay.h"
#include "physics/phys_replay_local.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "race/racesetup.h"
#include "race/world.h"
#include "race/world_local.h"
#include "useful/bg.h"
#include "useful/file.h"
#include "useful/kernel.h"
#include "useful/node.h"
#include "useful/random.h"
#include "useful/resource.h"
#include "useful/task.h"

namespace {

constexpr int kTicksPerMinute = 3750;  // 62.5 ticks a second

// The game, begun once for the program.
void TheGame() {
  if (!BenchGameUp()) abort();
}

// Work handed to the background task, where the physics module lives: the
// benchmark's hook runs it in place of the physics hook and this thread
// waits for it.
struct BgJob {
  std::function<void()> fn;
  std::atomic<bool> pending{false};
};
BgJob g_job;

void JobHook() {
  if (!g_job.pending.load(std::memory_order_acquire)) return;
  g_job.fn();
  g_job.pending.store(false, std::memory_order_release);
}

void OnPhysicsTask(std::function<void()> fn) {
  g_job.fn = std::move(fn);
  g_job.pending.store(true, std::memory_order_release);
  while (g_job.pending.load(std::memory_order_acquire)) TaskSleep(1);
}

// A 16-car race begun, its physics stepped by the benchmark's jobs.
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
    BGHook(JobHook, 0);
    BGUnHook(PhysicsHook);
    PhysicsResume();
    PhysicsSetSyncMode(PHYSICS_SYNC_FAST);  // one tick per call with 16 cars
    ok = true;
  }
  ~Race() {
    if (!ok) return;
    PhysicsSetSyncMode(PHYSICS_SYNC_NORMAL);
    BGHook(PhysicsHook, 0);
    BGUnHook(JobHook);
    WorldEnd(&w);
    RaceSetupEnd(&w);
  }
  // Runs n physics ticks on the physics task; their seconds.
  static double Ticks(int n) {
    double s = 0;
    OnPhysicsTask([n, &s] {
      auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < n; i++) PhysicsHook();
      s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    });
    return s;
  }
};

std::vector<PhobRoot*> Phobs(int* cars) {
  std::vector<PhobRoot*> v;
  *cars = 0;
  for (int i = 0; i < PhysTaskNumPhobs(); i++) {
    v.push_back(PhysTaskGetPhob(i));
    if (v.back() && v.back()->AsDyno()) ++*cars;
  }
  return v;
}

// The recorder alone, one call per tick as the physics task makes it, in
// batches of a minute of ticks (the time shown is per tick).
void BM_RecordTick(benchmark::State& state) {
  Race race;
  if (!race.ok) {
    state.SkipWithError("race set-up failed");
    return;
  }
  Race::Ticks(120);  // cars off the grid
  int cars = 0;
  std::vector<PhobRoot*> phobs = Phobs(&cars);
  for (auto _ : state) {
    double s = 0;
    OnPhysicsTask([&] {
      auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < kTicksPerMinute; i++) {
        PhysReplayRecord(phobs.data(), (int)phobs.size());
        PhysicsAddTick();
      }
      s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    });
    state.SetIterationTime(s / kTicksPerMinute);
  }
  ReplayInfo info = PhysReplayGetInfo();
  state.counters["cars"] = PhysicsGetCarCount();
  state.counters["dynamic_objects"] = cars;
  state.counters["frame_bytes"] = info.frame_size;
}
BENCHMARK(BM_RecordTick)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kNanosecond);

// A whole physics tick of the race (AI, collisions, every car's step, the
// recorder, the packet to the world), for scale; batches of 300 ticks.
void BM_PhysicsTick(benchmark::State& state) {
  Race race;
  if (!race.ok) {
    state.SkipWithError("race set-up failed");
    return;
  }
  Race::Ticks(120);
  int32_t before = PhysicsGetTickCount();
  int64_t calls = 0;
  for (auto _ : state) {
    state.SetIterationTime(Race::Ticks(300) / 300);
    calls += 300;
  }
  state.counters["ticks_per_call"] = (double)(PhysicsGetTickCount() - before) / (double)(calls ? calls : 1);
}
BENCHMARK(BM_PhysicsTick)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
    const int minutes = (int)state.range(0);
    bool ok = false;
    OnPhysicsTask([&] {
      int32_t end = PhysicsGetTickCount() + minutes * kTicksPerMinute;
      for (int guard = 0; PhysicsGetTickCount() < end && guard < 4 * minutes * kTicksPerMinute; guard++) PhysicsHook();
      PhysTaskPostRace();  // closes the recording
      info = PhysReplayGetInfo();
      file_id f = FileCreate("c:\\minutes.rpl");
      ok = f != FILEID_INVALID && FileWrite(f, &race.w, sizeof race.w) && PhysReplaySave(f);
      if (f != FILEID_INVALID) FileClose(&f);
    });
    if (!ok) {
      state.SkipWithError("the replay could not be saved");
      return;
    }
    std::error_code ec;
    size = (long)std::filesystem::file_size(BenchGameRoot() + "/minutes.rpl", ec);
  }
  double minutes = (double)state.range(0);
  state.counters["file_KB"] = (double)size / 1024.0;
  state.counters["KB_per_minute"] = (double)size / 1024.0 / minutes;
  state.counters["frames"] = info.frame_count;
  state.counters["ring_minutes"] = (double)REPLAY_RING_BYTES / ((double)size / minutes);
  state.counters["ring_wrapped"] = info.wrapped ? 1 : 0;
  state.counters["frame_bytes"] = info.frame_size;
}
BENCHMARK(BM_ReplayFileSize)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
