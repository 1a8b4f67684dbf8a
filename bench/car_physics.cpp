// Car physics cost: one tick (collision, update and common passes) of 1 and
// 16 driven cars, in microseconds beside the 16 ms period; and building the
// cars of a race from their creation records.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_kernel.h"
#include "physics/bpp.h"
#include "physics/carfile.h"
#include "physics/carfiletext.h"
#include "physics/phobroot.h"
#include "physics/input.h"
#include "physics/physics.h"
#include "physics/phystask.h"
#include "useful/resource.h"
#include "useful/stream.h"

namespace {

BppTree g_ground;

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  BenchKernelUp(64 << 20, true);
  ResourceBegin(".", ".");
  std::string src = __FILE__;
  src = src.substr(0, src.rfind('/')) + "/../data/cars/zorvo.txt";
  std::ifstream in(src);
  std::stringstream ss;
  ss << in.rdbuf();
  CarDesc d;
  std::string err;
  if (!CarDescParse(ss.str(), &d, &err)) {
    fprintf(stderr, "car_physics: %s: %s\n", src.c_str(), err.c_str());
    abort();
  }
  unsigned char cf[sizeof(CarFile)];
  CarFileToBytes(d.file, cf);
  ResourceSetWriter w;
  w.Add("zorvo.cf", CARF_TYPE, CARFILE_VERSION, cf, sizeof cf, false, &err);
  w.Add("zorvof.tir", TIRE_TYPE, TIRE_VER, &d.tire_front, sizeof(TireDesc), false, &err);
  w.Add("zorvor.tir", TIRE_TYPE, TIRE_VER, &d.tire_rear, sizeof(TireDesc), false, &err);
  w.Add("zorvo.ccs", CCS0_TYPE, CARSETUP_RES_VERSION, &d.setup, CARSETUP_VALUES, false, &err);
  std::vector<uint8_t> img = w.Build();
  FILE* f = fopen("zorvo.car", "wb");
  fwrite(img.data(), 1, img.size(), f);
  fclose(f);
  ResourceSetLoad("zorvo.car");
  std::vector<BppTriangle> t;
  const float h = 3000;
  t.push_back(BppMakeTriangle(pv::mk(-h, 0, -h), pv::mk(h, 0, -h), pv::mk(h, 0, h), 0));
  t.push_back(BppMakeTriangle(pv::mk(-h, 0, -h), pv::mk(h, 0, h), pv::mk(-h, 0, h), 0));
  g_ground = BppBuild(t);
  BppSetCurrent(&g_ground);
  PhysTaskSetStaticListName(nullptr);
  DriverReset();
}

MemStream* Stream(int cars) {
  CarSetup s;
  CarFileLoadSetupResource(&s, "zorvo.ccs");
  MemStream* st = MemStreamCreate(PHYSICS_STREAM_SIZE);
  MemStreamPtr* p = MemStreamOpen(st);
  for (int i = 0; i < cars; i++) {
    CarData cd{};
    CarFileParse(&cd, &s, "zorvo.cf", nullptr, 0);
    cd.type = PHOB_PCAR;
    cd.car_number = i;
    pv::identity(cd.place);
    cd.place.origin = pv::mk((i % 4) * 6.0f, 0.6f, (i / 4) * 10.0f - 2500.0f);
    unsigned char rec[PLAYCAR_DATA_SIZE] = {};
    CarDataToBytes(cd, rec);
    pv::put_u32(rec + 4, PLAYCAR_DATA_SIZE);
    MemStreamPutInt(p, i * 396);
    MemStreamPutBytes(p, rec, sizeof rec);
  }
  MemStreamPutInt(p, -1);
  MemStreamClose(p);
  return st;
}

void Tick() {
  PhysTaskCollide();
  PhysTaskStepObjects();
  PhysicsAddTick();
}

void CarTick(benchmark::State& state) {
  Setup();
  MemStream* s = Stream((int)state.range(0));
  PhysicsSetTickCount(0);
  PhysTaskBegin(s);
  DriverSetInputs(0, 0, 1, 0, 0);
  for (int i = 0; i < 120; i++) Tick();
  DriverSetInputs(0.1f, 0.6f, 0, 0, 0);  // all driving: every car steps its drivetrain and tyres
  int n = 0;
  for (auto _ : state) {
    Tick();
    if (++n == 2000) {  // keep them on the ground plane
      state.PauseTiming();
      PhysTaskEnd();
      PhysicsSetTickCount(0);
      PhysTaskBegin(s);
      n = 0;
      state.ResumeTiming();
    }
  }
  state.counters["budget_us"] = 16000;
  PhysTaskEnd();
  MemStreamFree(s);
}
BENCHMARK(CarTick)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

void CarConstruction(benchmark::State& state) {
  Setup();
  MemStream* s = Stream(16);
  for (auto _ : state) {
    PhysTaskBegin(s);
    state.PauseTiming();
    PhysTaskEnd();
    state.ResumeTiming();
  }
  state.counters["cars"] = 16;
  MemStreamFree(s);
}
BENCHMARK(CarConstruction)->Unit(benchmark::kMicrosecond);

}  // namespace
