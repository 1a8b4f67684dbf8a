// The circuit referee's work per physics tick with 16 cars, beside the 16 ms
// period: every car's timing-line update and lap and split checks, then the
// ranking with the time gaps. The cars run round a 3 km ring of 250
// segments at different speeds, so they overtake and cross sectors.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ai/iline.h"
#include "ai/ilinefile_local.h"
#include "bench_kernel.h"
#include "physics/phobroot.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "race/referee.h"
#include "race/referee_local.h"
#include "tests/support/circle_line.h"
#include "useful/file.h"
#include "useful/resource.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr int kSegs = 250;
constexpr float kR = 3000.0f / (2 * kPi);

ILineFile Ring() { return CircleLine(kSegs, kR, 14, 40); }

void Quiet(const char*) {}
bool NotPaused() { return false; }
void Unsent(const RefereeMessage&) {}
void NoGhostLap(int, int) {}

void BM_RefereeTick16(benchmark::State& state) {
  BenchKernelUp(64 << 20, true);
  std::vector<uint8_t> img = ILineFileImage(Ring());
  FileSaveAtomic("track.ild", img.data(), img.size());
  ResourceBegin(".", ".");
  RefereeSetHooks(
      RefereeHooks{.PlaySound = Quiet, .SendMessage = Unsent, .GhostLap = NoGhostLap, .IsPaused = NotPaused});
  GameOptions o;
  o.laps = 100;
  PhysicsSetTickCount(0);
  SetRaceState(RACE_WAITING);
  auto deity = std::make_unique<RaceDeity>(o);
  struct Fake {
    PhobData data{PHOB_ACAR, 8};
    PhobRoot obj{&data, 0};
  };
  std::vector<std::unique_ptr<Fake>> cars;
  std::vector<float> angle(MAX_CARS), speed(MAX_CARS);
  for (int i = 0; i < MAX_CARS; i++) {
    cars.push_back(std::make_unique<Fake>());
    deity->AddLocalCar(i, &cars.back()->obj);
    angle[(size_t)i] = -0.002f * (float)(i + 1);
    speed[(size_t)i] = 0.00025f + 0.00001f * (float)(i % 5);  // radians a tick: 45..52 m/s
  }
  deity->Begin();
  deity->Restart();
  auto step = [&] {
    PhysicsAddTick();
    for (int i = 0; i < MAX_CARS; i++) {
      if (GetRaceState() == RACE_RUNNING) angle[(size_t)i] += speed[(size_t)i];
      float a = angle[(size_t)i];
      cars[(size_t)i]->obj.place.origin = Point3D{-kR * std::sin(a), 0, kR * std::cos(a)};
      deity->UpdateCar(i, &cars[(size_t)i]->obj);
    }
    deity->Tick();
  };
  while (GetRaceState() == RACE_WAITING) step();
  for (auto _ : state) step();
  state.counters["laps_of_leader"] = (double)deity->GetLap(deity->GetCarAtPosition(0));
  state.counters["budget_us"] = 16000;
  deity.reset();
  ResourceFreeAll();
  ResourceEnd();
}
BENCHMARK(BM_RefereeTick16)->Unit(benchmark::kMicrosecond);

}  // namespace
