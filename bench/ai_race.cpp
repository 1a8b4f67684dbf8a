// The headless race: 16 AI cars, 10 laps of limbo (3.1 km, the circuit
// closest to 3.2 km; uptown, 3.3 km, beside it), the AI, the physics with
// collisions and the referee, nothing drawn, stepped as fast as one core
// allows. Reports simulated seconds per wall second and the cost of one
// 16-car tick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_kernel.h"
#include "bench_services.h"
#include "tests/support/ai_race.h"
#include "useful/hash.h"
#include "useful/options.h"
#include "useful/random.h"

namespace {

void CopyIn(const std::string& from, const char* name) {
  std::ifstream in(from + "/" + name, std::ios::binary);
  std::ofstream out(name, std::ios::binary);
  out << in.rdbuf();
}

void SetUpRace() {
  static bool done = false;
  if (done) return;
  done = true;
  BenchKernelUp(256 << 20, true);
  std::string data = BenchDataDir();
  for (const char* f : {"options.def", "zorvo.car", "kestrel.car", "drivers.res", "uptown.trk", "limbo.trk"})
    CopyIn(data, f);
  ResourceBegin(".", ".");
  OptBegin();
  RandomBegin();
  ResourceSetLoad("zorvo.car");
  ResourceSetLoad("kestrel.car");
  ResourceSetLoad("drivers.res");
  BenchInstallServices();
  PhysServices s = PhysGetServices();
  s.DeityFactory = airace::RefereeFactory;
  s.DeityDestroy = airace::RefereeDestroy;
  PhysSetServices(s);
  PhysRegisterPhobMaker(PHOB_ACAR, AICarMake);
}

// Every race from the same random stream, the drivers drawn from it as the
// game draws them at its start: a race is the same whatever ran before it.
void SeedRace() {
  static bool drivers = false;
  RandomSeed(1802, 9373);
  if (drivers) AIDriversEnd();
  AIDriversBegin();
  drivers = true;
}

struct Circuit {
  const char* name;
  int number;
};
constexpr Circuit kCircuits[] = {{"limbo", 6}, {"uptown", 2}};

airace::Config RaceConfig(int laps, int circuit = 0) {
  airace::Config cfg;
  cfg.track = kCircuits[circuit].name;
  cfg.track_number = kCircuits[circuit].number;
  cfg.cars = 16;
  cfg.laps = laps;
  cfg.strength = 7;
  return cfg;
}

// FNV-1a over every car's figures and the tick count: a speed-up that
// keeps the race keeps this.
uint64_t ResultsHash(airace::Race& race, int ticks) {
  uint64_t h = kFnv64Basis;
  auto mix = [&h](const void* p, size_t n) { h = Fnv1a64(p, n, h); };
  mix(&ticks, sizeof ticks);
  for (int i = 0; i < 16; i++) {
    const airace::CarFigures& f = race.Figures(i);
    float v[] = {f.best_lap, f.total_lap, f.finish_time, f.max_stopped, f.max_airborne, f.total_off_track};
    int k[] = {f.laps, f.resets, f.contacts, f.wall_hits};
    mix(v, sizeof v);
    mix(k, sizeof k);
  }
  return h;
}

// The whole race, once per iteration.
void HeadlessRace(benchmark::State& state) {
  SetUpRace();
  double sim = 0, wall = 0;
  int ticks = 0, finished = 0, resets = 0;
  uint64_t hash = 0;
  for (auto _ : state) {
    SeedRace();
    airace::Race race;
    std::string err;
    if (!race.Begin(RaceConfig(10, (int)state.range(0)), &err)) {
      state.SkipWithError(err.c_str());
      return;
    }
    auto t0 = std::chrono::steady_clock::now();
    int n = 0;
    // Ten laps for every car, or an hour of race time at the most.
    while (n < 225000 && !race.AllFinished()) {
      race.Tick();
      n++;
    }
    auto t1 = std::chrono::steady_clock::now();
    sim += n * 0.016;
    wall += std::chrono::duration<double>(t1 - t0).count();
    ticks += n;
    hash = ResultsHash(race, n);
    for (int i = 0; i < 16; i++) {
      if (race.Figures(i).finish_time >= 0) finished++;
      resets += race.Figures(i).resets;
    }
  }
  char label[64];
  snprintf(label, sizeof label, "%s results %016llx", kCircuits[state.range(0)].name, (unsigned long long)hash);
  state.SetLabel(label);
  state.counters["cars_finished"] = finished;
  state.counters["resets"] = resets;
  state.counters["sim_s"] = sim;
  state.counters["sim_s_per_wall_s"] = sim / wall;
  state.counters["us_per_16car_tick"] = wall / ticks * 1e6;
  state.counters["share_of_16ms_pct"] = wall / ticks / 0.016 * 100.0;
}
BENCHMARK(HeadlessRace)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// One tick of 16 racing cars (physics, AI and referee) in the race's middle.
void RaceTick(benchmark::State& state) {
  SetUpRace();
  SeedRace();
  airace::Race race;
  std::string err;
  if (!race.Begin(RaceConfig(100), &err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  for (int i = 0; i < 62 * 30; i++) race.Tick();  // off the grid and spread out
  for (auto _ : state) race.Tick();
}
BENCHMARK(RaceTick)->Unit(benchmark::kMicrosecond);

}  // namespace
