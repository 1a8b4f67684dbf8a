// One physics tick (collision pass, update pass, common pass), in
// microseconds, beside the 16 ms period: 512 awake objects on a track with
// walls, and 16 sphere groups of 12 spheres in contact.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_kernel.h"
#include "bench_services.h"
#include "physics/bpp_local.h"
#include "physics/obstacle.h"
#include "physics/phobdyno_local.h"
#include "physics/phobroot_local.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "physics/volume.h"
#include "tools/trackgen/trackgen.h"
#include "useful/resource.h"
#include "useful/stream.h"

using namespace pv;

namespace {
// Times two loads by calling the physics passes directly. TickObjects hands a stream of obstacle
// records to the physics task, lets the objects settle, and then times collide, step and tick
// advance together. TickGroups goes round the task's object list: it tests its own bodies pair by
// pair and steps each one. Both call LoadTrack first, which puts a generated track in place once
// per process.
inline Point3D P3(float x, float y, float z) { return mk(x, y, z); }
}  // namespace

namespace {

BenchKernel& Kernel() { return BenchKernelUp(64 << 20, true); }

// hell-like straight with walls, loaded as the task loads a track.
void LoadTrack() {
  // The library may call a benchmark function several times while it settles the iteration count,
  // and both benchmarks come through here, so only the first call does the work.
  static bool done = false;
  if (done) return;
  done = true;
  Kernel();
  ResourceBegin(".", ".");
  TrackDesc d;
  TrackBuild b;
  std::string err;
  TrackParse("name bench\nwidth 20\nverge 8\npoint 0 -200\npoint 0 1800\n", &d, &err);
  TrackGenerate(d, &b, &err);
  ResourceSetWriter w;
  w.Add("track.bpp", BPP_TYPE, BPP_VERSION, b.bpp.data(), b.bpp.size(), false, &err);
  w.Add("track.sol", SOBL_TYPE, STATIC_OBJECT_LIST_VER, b.sol.data(), b.sol.size(), false, &err);
  std::vector<uint8_t> img = w.Build();
  FILE* f = fopen("bench.trk", "wb");
  fwrite(img.data(), 1, img.size(), f);
  // Closing flushes the buffered bytes, so it has to come before the set is loaded from the same
  // file.
  fclose(f);
  ResourceSetLoad("bench.trk");
  BppLoad("track.bpp");
}

void TickObjects(benchmark::State& state) {
  BenchInstallServices();
  LoadTrack();
  int n = (int)state.range(0);
  MemStream* s = MemStreamCreate(PHYSICS_STREAM_SIZE);
  MemStreamPtr* p = MemStreamOpen(s);
  // The fixed seed puts the objects at the same places on every call.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> ux(-15, 15), uz(0, 1500);
  unsigned char rec[OBSTACLE_DATA_SIZE];
  for (int i = 0; i < n; i++) {
    PhobMakeObstacleData(rec, 200, 100, P3(ux(rng), 0.6f, uz(rng)), 0, P3(1, 1, 1), i % 3);
    MemStreamPutInt(p, i * 52);
    MemStreamPutBytes(p, rec, sizeof rec);
  }
  // Takes the place of a record's leading int and ends the list; i * 52 is never negative, so no
  // record can be mistaken for it.
  MemStreamPutInt(p, -1);
  MemStreamClose(p);
  PhysTaskSetStaticListName("track.sol");
  PhysTaskBegin(s);
  // At 16 ms a tick, 120 ticks are 1.92 s of simulated time, all before the timed loop.
  for (int i = 0; i < 120; i++) {  // let them land
    PhysTaskCollide();
    PhysTaskStepObjects();
    PhysicsAddTick();
  }
  for (auto _ : state) {
    // Wakes every object before each tick, so that those at rest still count as load; the time
    // this takes is part of the result.
    for (int i = 0; i < PhysTaskNumPhobs(); i++) static_cast<Obstacle*>(PhysTaskGetPhob(i))->Wake();
    PhysTaskCollide();
    PhysTaskStepObjects();
    PhysicsAddTick();
  }
  state.counters["budget_ms"] = 16.0;
  PhysTaskEnd();
  // PhysTaskBegin was given this stream, so it is freed only after PhysTaskEnd.
  MemStreamFree(s);
}
BENCHMARK(TickObjects)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

// A dynamic body carrying one sphere group, which TickGroups reaches as volume 0. The 12 spheres
// stand in four rows of three: x is -0.6, 0 or 0.6 and z runs from -1.35 to 1.35 in steps of 0.9.
// With radius 0.45 they overlap across a row and just touch between rows.
class GroupBody : public PhobDyno {
 public:
  explicit GroupBody(const PhobData* d) : PhobDyno(d, 0) {
    SphereGroup* g = new SphereGroup(&place, this);
    for (int i = 0; i < MAX_SPHERES; i++)
      g->AddSphere(P3((i % 3 - 1) * 0.6f, 0.4f, (i / 3 - 1.5f) * 0.9f), 0.45f, 50000, 0.5f, 0, 0, P3(1, 1, 1));
    PhobAccess::AddVolume(this, g);
    DynoAccess::Ground(this) = true;
  }
};

void TickGroups(benchmark::State& state) {
  LoadTrack();
  unsigned char rec[DYNO_DATA_SIZE];
  PhobMakeDynoData(rec, FOURCC("GRUP"), DYNO_DATA_SIZE, 3000, 1500, 1500, 800);
  std::vector<std::unique_ptr<GroupBody>> bodies;
  // Four rows of four. A group is 1.2 + 0.9 = 2.1 wide and 2.7 + 0.9 = 3.6 long, more than the
  // steps of 1.6 and 3.2, so neighbours overlap by 0.5 and 0.4.
  for (int i = 0; i < 16; i++) {
    bodies.emplace_back(new GroupBody(reinterpret_cast<const PhobData*>(rec)));
    // A tight pack: neighbours overlap.
    bodies.back()->place.origin = P3((i % 4) * 1.6f - 2.4f, 0.2f, (i / 4) * 3.2f + 100);
  }
  int64_t contacts = 0;
  for (auto _ : state) {
    // Refreshes all the groups before the first pair is tested, so that no test mixes a current
    // position with an old one.
    for (auto& b : bodies) PhobAccess::Volumes(b.get())[0]->UpdateWorld();
    // Starting j at i + 1 tests each pair once and no body against itself: 16 * 15 / 2 = 120
    // pairs.
    for (size_t i = 0; i < bodies.size(); i++)
      for (size_t j = i + 1; j < bodies.size(); j++)
        contacts += PhobAccess::Volumes(bodies[i].get())[0]->Collide(PhobAccess::Volumes(bodies[j].get())[0]);
    // Steps only after the last pair, so that no body moves while contacts are still being found.
    for (auto& b : bodies) {
      b->Step();
      // Held in place so that the pack stays in contact from tick to tick.
      b->velocity = b->angular_velocity = P3(0, 0, 0);
    }
  }
  state.counters["contacts_per_tick"] = (double)contacts / (double)state.iterations();
  state.counters["budget_ms"] = 16.0;
}
BENCHMARK(TickGroups)->Unit(benchmark::kMicrosecond);

}  // namespace
