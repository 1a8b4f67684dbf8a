// A race of cars built from the generated car sets, on flat ground or a
// generated track, stepped on this thread through the physics task's passes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel_fixture.h"
#include "physics/bpp.h"
#include "physics/bpp_local.h"
#include "physics/car.h"
#include "physics/carfile.h"
#include "physics/input.h"
#include "physics/input_local.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "physics/playcar.h"
#include "test_services.h"
#include "useful/options.h"
#include "useful/resource.h"
#include "useful/stream.h"

namespace cartest {

inline ztest::KernelOptions MemKernel() {
  ztest::KernelOptions o;
  o.mem = true;
  return o;
}

inline Point3D P(float x, float y, float z) { return pv::mk(x, y, z); }

// The creation record of a player car of the named set at a place.
inline std::vector<unsigned char> PlayerRecord(const char* car, const Point3D& at, int number = 0,
                                               const CarSetup* setup = nullptr) {
  CarSetup s;
  CarFileGenericSetup(&s);
  char ccs[32];
  snprintf(ccs, sizeof ccs, "%s.ccs", car);
  if (setup)
    s = *setup;
  else
    CarFileLoadSetupResource(&s, ccs);
  CarData cd{};
  char cf[32];
  snprintf(cf, sizeof cf, "%s.cf", car);
  EXPECT_TRUE(CarFileParse(&cd, &s, cf, nullptr, 0));
  cd.type = PHOB_PCAR;
  cd.car_number = number;
  pv::identity(cd.place);
  cd.place.origin = at;
  std::vector<unsigned char> r(PLAYCAR_DATA_SIZE, 0);
  CarDataToBytes(cd, r.data());
  pv::put_u32(r.data() + 4, PLAYCAR_DATA_SIZE);
  return r;
}

// A flat square of half size `half` at y = 0 (surface 0), made current.
inline BppTree FlatGround(float half) {
  std::vector<BppTriangle> t;
  t.push_back(BppMakeTriangle(P(-half, 0, -half), P(half, 0, -half), P(half, 0, half), 0));
  t.push_back(BppMakeTriangle(P(-half, 0, -half), P(half, 0, half), P(-half, 0, half), 0));
  return BppBuild(t);
}

// Damage and realism are options of the race: a race with the wanted options
// is begun and ended (in a kernel of its own, before the test's), and later
// cars take its settings. Without it they are those of the last race run in
// this process.
inline void RaceOptions(bool damage, int realism) {
  ztest::KernelOptions ko;
  ko.bg = true;
  ko.mem = true;
  ztest::KernelScope k(ko);
  char cwd[4096] = {};
  EXPECT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(chdir(k.root().c_str()), 0);
  ztest::WriteFile(k.file("options.def"), ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/options.def"));
  EXPECT_TRUE(ResourceBegin(".", "."));
  EXPECT_TRUE(OptBegin());
  BppTree tree = FlatGround(50);
  BppSetCurrent(&tree);
  PhysTaskSetStaticListName(nullptr);
  GameOptions o;
  o.realism = realism;
  o.damage_on = damage;
  PhysicsBegin(&o);
  PhysicsStart();
  PhysicsStop();
  PhysicsEnd();
  BppSetCurrent(nullptr);
  PhysTaskSetStaticListName("track.sol");
  OptEnd();
  ResourceFreeAll();
  ResourceEnd();
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_EQ(PhysicsDamageOn(), damage);
  EXPECT_EQ(PhysicsGetRealism(), realism);
}

// The physics object stream of a race of these creation records, begun.
inline MemStream* BeginRace(const std::vector<std::vector<unsigned char>>& recs) {
  MemStream* stream = MemStreamCreate(PHYSICS_STREAM_SIZE);
  MemStreamPtr* p = MemStreamOpen(stream);
  int off = 0;
  for (const auto& r : recs) {
    MemStreamPutInt(p, off);
    MemStreamPutBytes(p, r.data(), (int)r.size());
    off += CAR_MESSAGE_SIZE;
  }
  MemStreamPutInt(p, -1);
  MemStreamClose(p);
  PhysicsSetTickCount(0);
  PhysTaskBegin(stream);
  return stream;
}

// The physics task's passes of n ticks, on this thread.
inline void TickRace(int n) {
  for (int i = 0; i < n; i++) {
    PhysTaskCollide();
    PhysTaskStepObjects();
    PhysicsAddTick();
  }
}

// Replay events the cars record, each with its type in front.
inline std::vector<std::vector<unsigned char>> g_events;
inline void Sink(int type, const void* data, int size) {
  std::vector<unsigned char> e(size + 1);
  e[0] = (unsigned char)type;
  memcpy(e.data() + 1, data, size);
  g_events.push_back(e);
}

class CarWorld {
 public:
  // Ground: a flat square of half size `half` at y = 0 (surface 0).
  explicit CarWorld(float half = 3000.0f) : k_(MemKernel()) {
    EXPECT_TRUE(getcwd(cwd_, sizeof cwd_));
    EXPECT_EQ(chdir(k_.root().c_str()), 0);
    for (const char* set : {"zorvo.car", "kestrel.car"})
      ztest::WriteFile(k_.file(set), ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/" + set));
    ztest::WriteFile(k_.file("options.def"), ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/options.def"));
    EXPECT_TRUE(ResourceBegin(".", "."));
    EXPECT_TRUE(OptBegin());
    ResourceSetLoad("zorvo.car");
    ResourceSetLoad("kestrel.car");
    tree_ = FlatGround(half);
    BppSetCurrent(&tree_);
    PhysTaskSetStaticListName(nullptr);
    DriverReset();
  }
  void Begin(const std::vector<std::vector<unsigned char>>& recs) {
    stream_ = BeginRace(recs);
    begun_ = true;
  }
  ~CarWorld() {
    if (begun_) PhysTaskEnd();
    if (stream_) MemStreamFree(stream_);
    BppSetCurrent(nullptr);
    OptEnd();
    ResourceFreeAll();
    ResourceEnd();
    PhysTaskSetStaticListName("track.sol");
    if (chdir(cwd_) != 0) ADD_FAILURE();
  }
  void Tick(int n = 1) { TickRace(n); }
  Car* GetCar(int n = 0) { return dynamic_cast<Car*>(FindCar(n)); }
  ztest::KernelScope k_;

 private:
  BppTree tree_;
  char cwd_[4096] = {};
  MemStream* stream_ = nullptr;
  bool begun_ = false;
};

}  // namespace cartest
