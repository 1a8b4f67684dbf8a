// Collision volumes and pair contacts, and the collision effects they ask for.
#include <cmath>

#include "phys_test_util.h"
#include "physics/collide.h"
#include "physics/collide_local.h"
#include "physics/phobdyno_local.h"
#include "physics/phobroot_local.h"
#include "physics/phys_replay.h"
#include "physics/phys_replay_local.h"
#include "physics/phys_vec_local.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "physics/volume.h"
#include "physics/volume_local.h"

using namespace phystest;
using namespace pv;

namespace {

class Body : public PhobDyno {
 public:
  explicit Body(const std::vector<unsigned char>& r) : PhobDyno(Rec(r), 0) {}
  void ApplyForce(const Point3D& f, const Point3D& p, int cls) override {
    applied = add(applied, f);
    last_class = cls;
    PhobDyno::ApplyForce(f, p, cls);
  }
  Point3D applied = P(0, 0, 0);
  int last_class = -1;
};

struct Kern {
  ztest::KernelScope k{MemKernel()};
};

struct Events {
  static std::vector<std::pair<int, int>>& Log() {
    static std::vector<std::pair<int, int>> l;
    return l;
  }
  static void Sink(int type, const void*, int size) { Log().push_back({type, size}); }
};

}  // namespace

TEST(PhysVolume, SpherePairSpringAndImpulse) {
  Kern k;
  auto r = DynoRecord(100, 10);
  Body a(r), b(r);
  SphereVolume* sa = new SphereVolume(&a.place, 50000, 0.5f, P(0, 0, 0), 0.5f, &a);
  SphereVolume* sb = new SphereVolume(&b.place, 50000, 0.5f, P(0, 0, 0), 0.5f, &b);
  PhobAccess::AddVolume(&a, sa);
  PhobAccess::AddVolume(&b, sb);
  a.place.origin = P(0.9f, 1, 0);
  b.place.origin = P(0, 1, 0);
  sa->UpdateWorld();
  sb->UpdateWorld();
  // At rest, 0.9 m apart: the spring is capped at 4450, half to each side.
  EXPECT_TRUE(sa->Collide(sb));
  EXPECT_NEAR(a.applied.x, 2225.0f, 1e-2f);
  EXPECT_NEAR(b.applied.x, -2225.0f, 1e-2f);
  EXPECT_EQ(DynoAccess::NumContacts(&a), 0);
  // Approaching along x: an impulse along x.
  a.velocity = P(-1, 0, 0);
  EXPECT_TRUE(sa->Collide(sb));
  ASSERT_EQ(DynoAccess::NumContacts(&a), 1);
  EXPECT_GT(DynoAccess::Contacts(&a)[0].impulse.x, 0.0f);
  EXPECT_EQ(DynoAccess::Contacts(&a)[0].coll_class, VOLUME_CLASS);
  // With a vertical component the impulse's y is flattened by 0.2 first.
  a.Reset();
  b.Reset();
  a.place.origin = P(0.6f, 1.6f, 0);
  sa->UpdateWorld();
  a.velocity = P(-1, -1, 0);
  EXPECT_TRUE(sa->Collide(sb));
  ASSERT_EQ(DynoAccess::NumContacts(&a), 1);
  Point3D j = DynoAccess::Contacts(&a)[0].impulse;
  EXPECT_NEAR(j.y / j.x, 0.2f, 1e-4f);
  // Same centre: no contact.
  a.place.origin = b.place.origin;
  sa->UpdateWorld();
  EXPECT_FALSE(sa->Collide(sb));
}

TEST(PhysVolume, SphereAgainstBoxSkinAndFaces) {
  Kern k;
  auto r = DynoRecord(100, 10);
  Body a(r);
  SphereVolume* s = new SphereVolume(&a.place, 50000, 0.5f, P(0, 0, 0), 0.5f, &a);
  PhobAccess::AddVolume(&a, s);
  Place bp;
  identity(bp);
  BoxVolume box(&bp, 1.0f, 0.6f, 1, 1, 1, nullptr);
  struct Case {
    Point3D centre;
    bool touch;
  } cases[] = {
      {P(1.04f, 0, 0), false},  // 0.04 from the box: no response
      {P(0.5f, 0, 0), false},   // inside
      {P(1.65f, 0, 0), true},   // 0.65 from it: touches through the skin
      {P(1.75f, 0, 0), false},
  };
  for (const Case& c : cases) {
    a.place.origin = c.centre;
    EXPECT_EQ(box.Collide(s), c.touch) << c.centre.x;
  }
  // Face flag bit 0: nothing beyond +z.
  box.face_flags = 1;
  a.place.origin = P(0, 0, 1.5f);
  EXPECT_FALSE(s->Collide(&box));
  a.place.origin = P(0, 0, -1.5f);
  EXPECT_TRUE(s->Collide(&box));
}

TEST(PhysVolume, FixedImpulseCapAndGroups) {
  Kern k;
  Matrix I;
  MatrixIdentity(&I);
  float j = ImpulseAgainstFixed(P(0, 0, 0), P(0, -1e6f, 0), 1000, I, P(0, 0, 0), P(0, 1, 0), 0);
  EXPECT_EQ(j, 100000.0f);
  EXPECT_EQ(ImpulseAgainstFixed(P(0, 0, 0), P(0, 1, 0), 1000, I, P(0, 0, 0), P(0, 1, 0), 0), 0.0f);

  auto r = DynoRecord(100, 10);
  Body a(r), b(r);
  SphereGroup* ga = new SphereGroup(&a.place, &a);
  SphereGroup* gb = new SphereGroup(&b.place, &b);
  PhobAccess::AddVolume(&a, ga);
  PhobAccess::AddVolume(&b, gb);
  ga->AddSphere(P(0, 0, 1), 0.5f, 50000, 0.5f, 0, 0, P(1, 1, 1));
  ga->AddSphere(P(0, 0, -1), 0.5f, 50000, 0.5f, 0, 0, P(1, 1, 1));
  gb->AddSphere(P(0, 0, 0), 0.5f, 50000, 0.5f, 0, 0, P(1, 1, 1));
  ga->SetClass(CAR_BODY_CLASS);
  EXPECT_EQ(ga->spheres[1]->coll_class, CAR_BODY_CLASS);
  EXPECT_NEAR(ga->bounding_radius, 1.5f, 1e-6f);
  a.place.origin = P(0, 0, 0);
  b.place.origin = P(0.8f, 0, 1);
  ga->UpdateWorld();
  gb->UpdateWorld();
  EXPECT_TRUE(ga->Collide(gb));
  EXPECT_EQ(b.last_class, CAR_BODY_CLASS);
  b.place.origin = P(10, 0, 0);
  gb->UpdateWorld();
  EXPECT_FALSE(ga->Collide(gb));
}

TEST(PhysVolumeDeath, Limits) {
  ztest::KernelScope k(MemKernel());
  auto r = DynoRecord(100, 10);
  Body a(r);
  SphereGroup* g = new SphereGroup(&a.place, &a);
  PhobAccess::AddVolume(&a, g);
  for (int i = 0; i < MAX_SPHERES; i++) g->AddSphere(P(0, 0, 0), 0.1f, 1, 0, 0, 0, P(1, 1, 1));
  EXPECT_PHYS_FATAL(k, g->AddSphere(P(0, 0, 0), 0.1f, 1, 0, 0, 0, P(1, 1, 1)), "num_spheres < MAX_SPHERES");
  for (int i = 0; i < MAX_LINKS; i++) g->spheres[0]->AddLink(g->spheres[1], i);
  EXPECT_PHYS_FATAL(k, g->spheres[0]->AddLink(g->spheres[1], 9), "num_links < MAX_LINKS");
  struct Bare : Volume {
    using Volume::Volume;
    bool Collide(Volume*) override { return false; }
  } bare(&a.place, 1, 1, FOURCC("BARE"), nullptr);
  Point3D lo, hi;
  EXPECT_PHYS_FATAL(k, bare.GetExtents(&lo, &hi), "GetExtents not defined");
}

TEST(PhysVolume, SphereOnGroundAndInWater) {
  Kern k;
  FlatGround g(true);
  auto r = DynoRecord(100, 10);
  Body a(r);
  SphereVolume* s = new SphereVolume(&a.place, 20000, 0.5f, P(0, 0, 0), 0.5f, &a);
  PhobAccess::AddVolume(&a, s);
  // Resting 0.05 into the ground: stiffness x 0.05 up, no impulse.
  a.place.origin = P(0, 0.45f, 0);
  s->UpdateWorld();
  s->GroundContact();
  EXPECT_NEAR(a.applied.y, 1000.0f, 0.5f);
  EXPECT_EQ(DynoAccess::NumContacts(&a), 0);
  a.velocity = P(0, -1, 0);
  s->GroundContact();
  EXPECT_EQ(DynoAccess::NumContacts(&a), 1);
  EXPECT_EQ(DynoAccess::Contacts(&a)[0].coll_class, 0);
  a.Reset();

  // Into water at 3 m/s: one splash, then buoyancy at depth.
  PhysicsSetTickCount(0);
  Events::Log().clear();
  PhysReplaySetEventSink(Events::Sink);
  a.place.origin = P(150, 0.3f, 0);
  a.velocity = P(0, -3, 0);
  s->UpdateWorld();
  s->GroundContact();
  EXPECT_TRUE(s->in_water);
  ASSERT_EQ(Events::Log().size(), 1u);
  EXPECT_EQ(Events::Log()[0].first, REV_SPLASH);
  // Bobbing back in within the second does not splash again.
  s->in_water = false;
  s->GroundContact();
  EXPECT_EQ(Events::Log().size(), 1u);
  // Deep under, at rest, 7.5 m below the surface (the swell adds at most an
  // inch): the depth counts up to the diameter, 1 m, the water's density
  // there is 1000 + 0.1 x 7.5 kg/m^3, and the sphere displaces 0.4 of its
  // 0.5236 m^3, so the lift is 1 x 1000.75 x 0.20944 x 9.81 = 2056.15 N.
  a.velocity = P(0, 0, 0);
  a.force = P(0, 0, 0);
  s->water_level = 5.0f;
  s->in_water = true;
  a.place.origin = P(150, -2.0f, 0);
  s->UpdateWorld();
  s->GroundContact();
  EXPECT_TRUE(s->in_water);
  EXPECT_NEAR(a.force.y, 2056.15f, 0.05f);
  // Out of the water: depth below zero leaves the water state.
  a.place.origin = P(150, 6.0f, 0);
  s->UpdateWorld();
  s->GroundContact();
  EXPECT_FALSE(s->in_water);
  PhysReplaySetEventSink(nullptr);
}

namespace {

// The crash events a recording receives: their loudness, in order.
std::vector<float>& Crashes() {
  static std::vector<float> c;
  return c;
}
void CrashSink(int type, const void* data, int) {
  if (type == REV_CRASH) Crashes().push_back(get_f(static_cast<const unsigned char*>(data) + 16));
}

}  // namespace

TEST(PhysEffects, CrashLimiterAndLoudness) {
  Kern k;
  PhysTaskClearEvents();  // what earlier tests posted
  CollideBegin();
  int a = 0, b = 0;
  // Sparks while the point moves faster than 5 m/s; puffs above 100 N s and 7 m/s.
  struct Ev {
    float j, v;
    int bytes;
  } evs[] = {
      {50, 4.9f, 0}, {50, 5.1f, 25}, {101, 6.9f, 25}, {101, 7.1f, 25 + 37}, {99, 7.1f, 25},
  };
  for (const Ev& e : evs) {
    int before = PhysTaskEventLength();
    CollideEffect(&a, &b, P(0, 0, 0), P(e.j, 0, 0), P(0, 1, 0), P(e.v, 0, 0));
    EXPECT_EQ(PhysTaskEventLength() - before, e.bytes) << e.j << " " << e.v;
  }

  PhysicsSetTickCount(100);
  Crashes().clear();
  PhysReplaySetEventSink(CrashSink);
  // The same pair every tick: one crash per 0.5 s.
  for (int i = 0; i < 40; i++) {
    CollideEffect(&a, &b, P(0, 0, 0), P(20000, 0, 0), P(0, 1, 0), P(6, 0, 0));
    PhysicsAddTick();
  }
  EXPECT_EQ(Crashes(), (std::vector<float>{1.0f, 1.0f}));
  CollideEffect(&a, &a, P(0, 0, 0), P(5000, 0, 0), P(0, 1, 0), P(0, 0, 0));
  ASSERT_EQ(Crashes().size(), 3u);
  EXPECT_NEAR(Crashes()[2], 0.5f, 1e-6f);
  PhysReplaySetEventSink(nullptr);
  CollideEnd();
  PhysicsSetTickCount(0);
}

// Twelve pairs touching on every tick, more than there are crash sounds:
// each pair still sounds once per half second, on the slots in turn.
TEST(PhysEffects, CrashLimiterHoldsForMorePairsThanSlots) {
  Kern k;
  PhysTaskClearEvents();
  CollideBegin();
  PhysicsSetTickCount(100);
  Crashes().clear();
  PhysReplaySetEventSink(CrashSink);
  int parties[12];
  for (int i = 0; i < 70; i++) {  // each pair sounds at ticks 0, 32 and 64
    for (int& p : parties) CollideEffect(&p, nullptr, P(0, 0, 0), P(100, 0, 0), P(0, 1, 0), P(0, 0, 0));
    PhysTaskClearEvents();
    PhysicsAddTick();
  }
  EXPECT_EQ(Crashes().size(), 3u * 12u);
  PhysReplaySetEventSink(nullptr);
  CollideEnd();
  PhysicsSetTickCount(0);
}

TEST(PhysEffectsDeath, ReplayedCrashesAndSplashes) {
  ztest::KernelScope k(MemKernel());
  PhysTaskClearEvents();  // what earlier tests posted
  CollideBegin();
  ReplayEventHandler crash = PhysReplayGetHandler(REV_CRASH);
  ReplayEventHandler splash = PhysReplayGetHandler(REV_SPLASH);
  ASSERT_TRUE(crash && splash);
  unsigned char ev[REV_CRASH_SIZE];
  put_i32(ev, 1234);
  put_v(ev + 4, P(1, 2, 3));
  put_f(ev + 16, 0.5f);
  EXPECT_EQ(crash(ev), REV_CRASH_SIZE);
  // Replayed splashes are seen (their effect event), not heard.
  unsigned char sp[EFFECT_SPLASH_SIZE] = {};
  int before = PhysTaskEventLength();
  EXPECT_EQ(splash(sp), EFFECT_SPLASH_SIZE);
  EXPECT_EQ(PhysTaskEventLength() - before, EFFECT_SPLASH_SIZE + 1);
  put_i32(ev, 99);
  EXPECT_PHYS_FATAL(k, crash(ev), "e->sanity_cookie == 1234");
  CollideEnd();
  EXPECT_EQ(PhysReplayGetHandler(REV_CRASH), nullptr);
}

// A group skips whole tubes and spheres beyond its reach, and a dent that
// pushes one of its spheres out widens that reach.
TEST(PhysVolume, GroupReachAgainstTubesAndSpheres) {
  Kern k;
  auto r = DynoRecord(100, 10);
  Body car(r), wall(r);
  SphereGroup* g = new SphereGroup(&car.place, &car);
  PhobAccess::AddVolume(&car, g);
  g->AddSphere(P(1, 0, 0), 0.5f, 50000, 0.5f, 0, 1.0f / PHYS_TICK_S, P(1, 1, 1));
  g->AddSphere(P(-1, 0, 0), 0.5f, 50000, 0.5f, 0, 1.0f / PHYS_TICK_S, P(1, 1, 1));
  car.place.origin = P(0, 0, 0);
  // A tube along z and a sphere, each 2 m to the side: 0.2 m out of reach of
  // the group's near sphere until that sphere is dented 0.5 m outwards.
  TubeVolume tube(&wall.place, 50000, 0.5f, 0.3f, 5.0f, &wall);
  SphereVolume ball(&wall.place, 50000, 0.5f, P(0, 0, 0), 0.3f, &wall);
  struct Case {
    const char* what;
    Volume* other;
    float x;
    bool dented, hit;
  } cases[] = {
      {"tube within reach", &tube, 1.7f, false, true},     {"tube out of reach", &tube, 2.0f, false, false},
      {"tube reached by a dent", &tube, 2.0f, true, true}, {"tube beyond the dent", &tube, 2.4f, true, false},
      {"ball within reach", &ball, 1.7f, false, true},     {"ball out of reach", &ball, 2.0f, false, false},
      {"ball reached by a dent", &ball, 2.0f, true, true},
  };
  for (const Case& c : cases) {
    g->Reset();
    if (c.dented) {
      ASSERT_TRUE(g->spheres[0]->Deform(P(0.5f, 0, 0))) << c.what;
    }
    wall.place.origin = P(c.x, 0, 0);
    g->UpdateWorld();
    tube.UpdateWorld();
    ball.UpdateWorld();
    EXPECT_EQ(g->Collide(c.other), c.hit) << c.what;
  }
}
