// Car physics cost: one tick (collision, update and common passes) of 1 and
// 16 driven cars, in microseconds beside the 16 ms period; and building the
// cars of a race from their creation records; one car with and without the
// five body models (the vertex maps of its lower-detail models).
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_kernel.h"
#include "bench_services.h"
#include "graphics/gx.h"
#include "graphics/model.h"
#include "graphics/model_local.h"
#include "graphics/modelgen.h"
#include "graphics/mr.h"
#include "physics/bpp.h"
#include "physics/bpp_local.h"
#include "physics/car.h"
#include "physics/carfile.h"
#include "physics/carfile_local.h"
#include "physics/carfiletext.h"
#include "physics/input.h"
#include "physics/input_local.h"
#include "physics/phobroot.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "physics/tire.h"
#include "platform/video.h"
#include "useful/resource.h"
#include "useful/stream.h"

namespace {

BppTree g_ground;

void Setup() {
  BenchInstallServices();
  static bool done = false;
  if (done) return;
  done = true;
  // The source path may be relative to where the build ran: read it before
  // the kernel moves into its own folder.
  std::string src = __FILE__;
  src = src.substr(0, src.rfind('/')) + "/../data/cars/zorvo.txt";
  std::ifstream in(src);
  std::stringstream ss;
  ss << in.rdbuf();
  BenchKernelUp(64 << 20, true);
  ResourceBegin(".", ".");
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

// The sample car's five body models, pristine and live, with their ids.
struct Bodies {
  uint32_t pristine[5] = {}, live[5] = {};
  int vertices[5] = {};
};

const Bodies& SampleBodies() {
  static Bodies b;
  static bool done = false;
  if (done) return b;
  done = true;
  VideoSettings vs;
  vs.headless = true;
  VideoSetSettings(vs);
  gxBegin();
  mrBegin();
  gxSetMode(VIDEO_640x480x16);
  for (int i = 0; i < 5; i++) {
    std::string name = "car" + std::to_string(i) + ".mod";
    std::vector<uint8_t> payload = modelGenPayload(name);
    char err[128] = "";
    mrModelInfo* mi = mrModelInfoParse(payload.data(), payload.size(), 1, name.c_str(), err, sizeof err);
    if (!mi) {
      fprintf(stderr, "car_physics: %s: %s\n", name.c_str(), err);
      abort();
    }
    mrModel* m = mrModelCreate(name.c_str(), mi->triangle_count);
    mrModelSetInfo(m, mi, 7);
    m->owns_info = 1;
    b.pristine[i] = mrModelRegister(m);
    b.live[i] = mrModelRegister(mrModelCopy(m));
    b.vertices[i] = mi->vertex_count;
  }
  return b;
}

MemStream* Stream(int cars, const Bodies* bodies = nullptr) {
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
    if (bodies) {
      memcpy(cd.model, bodies->pristine, sizeof cd.model);
      memcpy(cd.model_copy, bodies->live, sizeof cd.model_copy);
    }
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

// One car, without body models (0) and with the sample car's five (1): the
// difference is the vertex maps, V_i x V_0 distance tests for models 1-4.
void CarConstructionBody(benchmark::State& state) {
  Setup();
  const Bodies* b = state.range(0) ? &SampleBodies() : nullptr;
  MemStream* s = Stream(1, b);
  for (auto _ : state) {
    PhysTaskBegin(s);
    state.PauseTiming();
    PhysTaskEnd();
    state.ResumeTiming();
  }
  if (b) {
    long long tests = 0;
    for (int i = 0; i < 5; i++) {
      state.counters["V" + std::to_string(i)] = b->vertices[i];
      if (i) tests += (long long)b->vertices[i] * b->vertices[0];
    }
    state.counters["distance_tests"] = (double)tests;
  }
  MemStreamFree(s);
}
BENCHMARK(CarConstructionBody)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
