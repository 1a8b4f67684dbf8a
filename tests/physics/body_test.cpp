// Root objects and rigid bodies: records, messages, replay packing, the step.
#include <cmath>

#include "phys_test_util.h"
#include "physics/ball.h"
#include "physics/bpp_local.h"
#include "physics/checkpt.h"
#include "physics/obstacle.h"
#include "physics/phobdyno_local.h"
#include "physics/phobroot.h"
#include "physics/phobroot_local.h"
#include "physics/phys_vec_local.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "physics/terrain.h"
#include "physics/volume.h"

using namespace phystest;
using namespace pv;

namespace {

// Objects are built from raw records, driven directly through steps, contacts, messages and replay
// data, and compared with values worked out by hand. CountingDyno notes what the body code
// reports: impacts are stored without reaching the base class, while forces are summed and then
// passed on, so motion stays the same. The sum is never cleared by itself, so a test zeroes it
// between measurements. Ground and tick count are shared state, so tests set them before use. Most
// expected numbers rest on a tick of 0.016 s.
class CountingDyno : public PhobDyno {
 public:
  using PhobDyno::PhobDyno;
  void Impact(const Point3D& j, const Point3D& p, int cls) override { impacts.push_back(j); }
  void ApplyForce(const Point3D& f, const Point3D& p, int cls) override {
    applied = add(applied, f);
    PhobDyno::ApplyForce(f, p, cls);
  }
  std::vector<Point3D> impacts;
  Point3D applied = P(0, 0, 0);
};

}  // namespace

// The angle range -2 pi to 2 pi maps linearly onto 0 to 32768, so zero lands in the middle at
// 16384 and one unit is about 0.00038 rad. Angles beyond the range, such as 100, are clamped to
// its ends and not wrapped.
TEST(PhysRoot, RotationPackingTable) {
  struct Case {
    float v;
    uint16_t packed;
  } cases[] = {
      {-6.2831855f, 0}, {6.2831855f, 32768}, {0.0f, 16384}, {-100.0f, 0}, {100.0f, 32768},
  };
  for (const Case& c : cases) EXPECT_EQ(PhobPackRotation(c.v), c.packed) << c.v;
  EXPECT_NEAR(PhobUnpackRotation(16384), 0.0f, 1e-3f);
}

TEST(PhysRoot, MessageAndReplayRecord) {
  unsigned char rec[STATIC_DATA_SIZE] = {};
  Place pl;
  identity(pl);
  PhobMakeStaticData(rec, pl, 0, P(1, 1, 1));
  PhobRoot obj(reinterpret_cast<const PhobData*>(rec), 8);
  // A place turned 90 degrees about z: row 1 is the world -x axis.
  MatrixRotateZ(&mat(obj.place), PI / 2);
  obj.place.origin = P(10, 0, 0);
  // The offset is in body axes, so the message must carry the origin plus row 1 of the place. With
  // that row along -x, the position sent is (10 - 1, 0, 0) = (9, 0, 0).
  PhobAccess::BodyOffset(&obj) = P(0, 1, 0);
  obj.update_counter = 7;
  unsigned char area[64] = {};
  obj.WriteMessage(area);
  EXPECT_EQ(get_u16(area + 8), 7);
  Point3D pos = get_v(area + 8 + 40);
  Point3D r1 = row(obj.place, 1);
  EXPECT_NEAR(pos.x, 10 + r1.x, 1e-5f);
  EXPECT_NEAR(pos.y, r1.y, 1e-5f);

  // Identity records as (16384, 16384, 16384) and plays back as identity.
  identity(obj.place);
  obj.place.origin = P(1, 2, 3);
  unsigned char a[18], b[18];
  obj.WriteReplay(a);
  EXPECT_EQ(get_u16(a), 16384);
  EXPECT_EQ(get_u16(a + 2), 16384);
  EXPECT_EQ(get_u16(a + 4), 16384);
  // Record b: turned 0.5 rad about y, moved.
  MatrixRotateY(&mat(obj.place), 0.5f);
  obj.place.origin = P(5, 2, 3);
  obj.WriteReplay(b);
  uint16_t before = obj.update_counter;
  // The last argument blends the two records: 0 gives a and 1 gives b. Each playback also raises
  // the update counter, hence the +2 checked at the end.
  obj.ReadReplay(a, b, 0.0f);
  EXPECT_NEAR(row(obj.place, 0).x, 1.0f, 1e-4f);
  EXPECT_NEAR(obj.place.origin.x, 1.0f, 1e-5f);
  obj.ReadReplay(a, b, 1.0f);
  Matrix want;
  MatrixRotateY(&want, 0.5f);
  // The tolerance leaves room for angles rounded to 16 bits when recorded.
  for (int i = 0; i < 9; i++) EXPECT_NEAR(fl(obj.place)[i], fl(want)[i], 2e-3f) << i;
  EXPECT_NEAR(obj.place.origin.x, 5.0f, 1e-5f);
  EXPECT_EQ(obj.update_counter, before + 2);
}

TEST(PhysRoot, StaticBoxVolumeKinds) {
  ztest::KernelScope k(MemKernel());
  unsigned char rec[STATIC_DATA_SIZE] = {};
  Place pl;
  identity(pl);
  PhobMakeStaticData(rec, pl, 0, P(1, 2, 3));
  PhobStatic box(reinterpret_cast<const PhobData*>(rec), 0);
  EXPECT_EQ(PhobAccess::NumVolumes(&box), 1);
  EXPECT_EQ(box.MessageSize(), 0);
  // An unsupported kind is not fatal: the object is still built, without a volume, and the log
  // says so.
  PhobMakeStaticData(rec, pl, 1, P(1, 2, 3));
  PhobStatic none(reinterpret_cast<const PhobData*>(rec), 0);
  EXPECT_EQ(PhobAccess::NumVolumes(&none), 0);
  EXPECT_NE(k.LogText().find("Collision volume:  Not supported"), std::string::npos);
}

TEST(PhysRootDeath, ShortRecords) {
  ztest::KernelScope k(MemKernel());
  unsigned char rec[STATIC_DATA_SIZE + 8] = {};
  Place pl;
  identity(pl);
  PhobMakeStaticData(rec, pl, 0, P(1, 1, 1));
  put_u32(rec + 4, 7);
  EXPECT_PHYS_FATAL(k, PhobRoot(reinterpret_cast<const PhobData*>(rec), 0), "data->size >= sizeof(PhobData)");
  // A size of 71 gets past the root's own check, so this proves that the derived class tests its
  // larger record separately.
  put_u32(rec + 4, 71);
  EXPECT_PHYS_FATAL(k, PhobStatic(reinterpret_cast<const PhobData*>(rec), 0), "data->size >= sizeof StaticData");
  // A zero mass would be a division by zero on the physics thread.
  auto r = DynoRecord(0.0f, 1.0f);
  EXPECT_PHYS_FATAL(k, PhobDyno(Rec(r), 0), "mass > 0");
  unsigned char ball[64] = {};
  PhobMakeBallData(ball, 5000, 20000, P(0, 0, 0), 20, 5000, 0.6f, 10, 0);
  // The ball demands an exact size, unlike the two lower bounds above.
  put_u32(ball + 4, 60);
  EXPECT_PHYS_FATAL(k, Ball(reinterpret_cast<const PhobData*>(ball), 0), "data->size == sizeof(BallData)");
}

TEST(PhysDyno, FreeFallAndSpeedLimits) {
  BppSetCurrent(nullptr);
  auto r = DynoRecord(100.0f, 10.0f);
  PhobDyno d(Rec(r), 0);
  EXPECT_NEAR(d.mass, 100.0f, 1e-3f);
  d.place.origin = P(0, 100, 0);
  d.Step();
  // Velocity is updated before position, so the first step already moves the body with its new
  // speed: about 0.157 m/s down, and 0.157 * 0.016 = 0.0025 m of fall.
  EXPECT_NEAR(d.velocity.y, -9.81f * PHYS_TICK_S, 1e-5f);
  EXPECT_NEAR(d.place.origin.y, 100.0f - PHYS_TICK_S * 9.81f * PHYS_TICK_S, 1e-4f);
  d.Step();
  EXPECT_NEAR(d.velocity.y, -2 * 9.81f * PHYS_TICK_S, 1e-5f);

  // Both speeds start above their limits: 400 is cut to 300 along x, and a spin of 20 to 10.
  d.velocity = P(400, 0, 0);
  d.angular_velocity = P(0, 20, 0);
  d.place.origin = P(0, 100, 0);
  d.Step();
  EXPECT_NEAR(d.velocity.x, 300.0f, 1e-3f);
  EXPECT_NEAR(len(d.angular_velocity), 10.0f, 1e-3f);

  // A force of length 2^-12 is ignored, torque included.
  DynoAccess::AddForce(&d, P(0.000244140625f, 0, 0), P(0, 105, 0));
  EXPECT_EQ(d.force.x, 0.0f);
  // The force acts about 5 above the origin, so without the cut-off it would leave a small torque
  // about z.
  EXPECT_EQ(DynoAccess::Torque(&d).z, 0.0f);
}

TEST(PhysDyno, WeightedImpulsesAndImpacts) {
  BppSetCurrent(nullptr);
  auto r = DynoRecord(10.0f, 1.0f);
  CountingDyno d(Rec(r), 0);
  d.place.origin = P(0, 50, 0);
  DynoAccess::AddContactImpulse(&d, P(4, 0, 0), d.place.origin, 100, 1.0f);
  DynoAccess::AddContactImpulse(&d, P(8, 0, 0), d.place.origin, 100, 3.0f);
  // Dividing by the tick turns the impulse into a force of 437.5 N, which over one tick on 10 kg
  // gives 0.7 m/s.
  d.Step();
  // Weighted mean (4 + 24) / 4 = 7 N s over one tick.
  EXPECT_NEAR(d.velocity.x, 7.0f * PHYS_TICKS_PER_S * 0.1f * PHYS_TICK_S, 1e-4f);
  ASSERT_EQ(d.impacts.size(), 2u);
  // Each impact reports its weighted share, not the impulse passed in: 4 * 1/4 = 1 and 8 * 3/4 =
  // 6, which add up to the mean of 7.
  EXPECT_NEAR(d.impacts[0].x, 1.0f, 1e-5f);
  EXPECT_NEAR(d.impacts[1].x, 6.0f, 1e-5f);

  d.impacts.clear();
  // One step keeps at most 16 contact impulses. The seventeenth is dropped, and those kept still
  // push the body.
  for (int i = 0; i < 17; i++) DynoAccess::AddContactImpulse(&d, P(1, 0, 0), d.place.origin, 100, 1.0f);
  float vx = d.velocity.x;
  d.Step();
  EXPECT_EQ(d.impacts.size(), 16u);
  EXPECT_GT(d.velocity.x, vx);
}

TEST(PhysDyno, CornerContactForces) {
  FlatGround g(true);
  auto r = DynoRecord(10.0f, 1.0f);
  CountingDyno d(Rec(r), 0);
  DynoAccess::AddCorner(&d, P(0, 0, 0), 1000.0f, P(0, 0, 0));
  Corner& c = DynoAccess::Corners(&d)[0];
  // 1 cm into asphalt: 10 N up; rising again: 0.1 N.
  d.place.origin = P(0, -0.01f, 0);
  CornerContact(&c, &d);
  EXPECT_NEAR(d.applied.y, 10.0f, 1e-3f);
  // The stored height is what the next call compares against, so these calls depend on their
  // order: -0.005 is above -0.01 and counts as rising.
  EXPECT_NEAR(c.last_height, -0.01f, 1e-6f);
  d.applied = P(0, 0, 0);
  d.place.origin = P(0, -0.005f, 0);
  CornerContact(&c, &d);
  // The full spring would give 1000 * 0.005 = 5 N; a rising corner gets a hundredth of it, which
  // takes energy out of the bounce.
  EXPECT_NEAR(d.applied.y, 0.05f, 1e-4f);
  // Water: 4% of the spring, quadratic drag, no effect.
  Corner w;
  w.point = w.reference = w.last_position = P(0, 0, 0);
  d.place.origin = P(150, -0.01f, 0);
  d.velocity = P(1, 0, 0);
  d.applied = P(0, 0, 0);
  CornerContact(&w, &d);
  EXPECT_NEAR(d.applied.y, 0.4f, 1e-3f);
  EXPECT_NEAR(d.applied.x, -80.0f, 1e-2f);
  // Losing ground contact clears the last height.
  d.place.origin = P(0, 5, 0);
  CornerContact(&c, &d);
  // With the height cleared, a later landing is not measured against the depth of an earlier
  // contact.
  EXPECT_EQ(c.last_height, 0.0f);
}

TEST(PhysDyno, FallingOutOfTheWorldIsHeld) {
  BppSetCurrent(nullptr);
  auto r = DynoRecord(10.0f, 1.0f);
  PhobDyno d(Rec(r), 0);
  // The body starts already below the limit at 300 m/s down. A single free step would drop it
  // another 4.8 m, so an unchanged height after ten steps shows that it is held.
  d.place.origin = P(3, PHOB_FALL_LIMIT - 1.0f, 4);
  d.velocity = P(0, -300, 0);
  for (int i = 0; i < 10; i++) d.Step();
  EXPECT_EQ(d.place.origin.y, PHOB_FALL_LIMIT - 1.0f);
  EXPECT_EQ(d.velocity.y, 0.0f);
}

TEST(PhysCheckPoint, CrossingsTable) {
  unsigned char rec[CHECKPOINT_DATA_SIZE];
  PhobMakeCheckPointData(rec, P(0, 0, 0), P(10, 0, 0));
  CheckPoint cp(reinterpret_cast<const PhobData*>(rec), 0);
  EXPECT_NEAR(cp.place.origin.x, 5.0f, 1e-6f);
  struct Case {
    Point3D from, to;
    bool crossed;
  } cases[] = {
      {P(5, 0, -1), P(5, 0, 1), true},  {P(5, 0, 1), P(5, 0, -1), false}, {P(-1, 0, -1), P(-1, 0, 1), false},
      {P(5, 0, -1), P(5, 0, 0), false}, {P(5, 9, -1), P(5, -9, 1), true},
  };
  // Only a move from negative to positive z counts, and it must pass between x = 0 and x = 10.
  // Ending exactly on the line is not yet a crossing, and height plays no part, as the drop from 9
  // to -9 shows.
  for (const Case& c : cases) EXPECT_EQ(cp.IsCrossed(c.from, c.to), c.crossed) << c.from.z << " " << c.to.z;
}

TEST(PhysCheckPointDeath, VerticalGate) {
  ztest::KernelScope k(MemKernel());
  unsigned char rec[CHECKPOINT_DATA_SIZE];
  // The ends differ only in height, so seen from above the gate has no length and no direction to
  // cross it in.
  PhobMakeCheckPointData(rec, P(0, 0, 0), P(0, 5, 0));
  EXPECT_PHYS_FATAL(k, CheckPoint(reinterpret_cast<const PhobData*>(rec), 0), "zero-length");
}

TEST(PhysBall, FireRules) {
  ztest::KernelScope k(MemKernel());
  BppSetCurrent(nullptr);
  unsigned char rec[BALL_DATA_SIZE];
  PhobMakeBallData(rec, 5000, 20000, P(0, 5000, 0), 20, 5000, 0.6f, 10, 3);
  PhysicsSetTickCount(0);
  {
    Ball b(reinterpret_cast<const PhobData*>(rec), 0);
    EXPECT_EQ(BallGet(3), &b);
    // A missing volume yields 0, so the check fails cleanly and does not read through a null
    // pointer.
    EXPECT_NEAR(PhobAccess::Volumes(&b)[0] ? static_cast<SphereVolume*>(PhobAccess::Volumes(&b)[0])->radius : 0.0f,
                0.508f, 1e-5f);
    Place car;
    identity(car);
    car.origin = P(10, 1, 20);
    PhysicsSetTickCount(1000);  // 16 s
    b.Fire(car, P(0, 0, 0), PhysicsGetTime());
    // The launch point is 3.5 ahead of the car and 0.5 above it: z = 20 + 3.5 and y = 1 + 0.5.
    EXPECT_NEAR(b.place.origin.z, 23.5f, 1e-4f);
    EXPECT_NEAR(b.place.origin.y, 1.5f, 1e-4f);
    EXPECT_NEAR(b.velocity.z, 31.1111f, 1e-4f);
    // Again within 2 s: no launch, but the spin is stopped.
    b.angular_velocity = P(1, 1, 1);
    b.place.origin = P(0, 0, 0);
    // Tick 1050 is 16.8 s, only 0.8 s after the launch at 16 s.
    PhysicsSetTickCount(1050);
    b.Fire(car, P(0, 0, 0), PhysicsGetTime());
    EXPECT_EQ(b.place.origin.z, 0.0f);
    EXPECT_EQ(b.angular_velocity.x, 0.0f);
    // A press 0.2 s old: placed at the car, not launched.
    PhysicsSetTickCount(1500);
    b.velocity = P(0, 0, 0);
    b.Fire(car, P(0, 0, 0), PhysicsGetTime() - 0.2f);
    EXPECT_EQ(b.place.origin.z, 20.0f);
    EXPECT_EQ(b.velocity.z, 0.0f);
  }
  // Leaving the block destroys the ball, which must also give up its slot.
  EXPECT_EQ(BallGet(3), nullptr);
  // The tick count is global, so it is put back for the tests that follow.
  PhysicsSetTickCount(0);
}

TEST(PhysDyno, ReplayRecordCarriesVelocity) {
  auto r = DynoRecord(10.0f, 1.0f);
  PhobDyno a(Rec(r), 0), b(Rec(r), 0);
  a.place.origin = P(1, 2, 3);
  a.velocity = P(4, 5, 6);
  unsigned char ra[DYNO_REPLAY_SIZE], rb[DYNO_REPLAY_SIZE];
  a.WriteReplay(ra);
  a.velocity = P(8, 5, 6);
  a.WriteReplay(rb);
  DynoAccess::NumContacts(&b) = 3;
  // Halfway between the records the x velocity is (4 + 8) / 2 = 6. Contacts left from before
  // playback are dropped, since they do not belong to the replayed state.
  b.ReadReplay(ra, rb, 0.5f);
  EXPECT_EQ(DynoAccess::NumContacts(&b), 0);
  EXPECT_NEAR(b.velocity.x, 6.0f, 1e-6f);
  EXPECT_NEAR(b.place.origin.z, 3.0f, 1e-6f);
}

TEST(PhysObstacle, ShapesByKind) {
  ztest::KernelScope k(MemKernel());
  FlatGround g;
  unsigned char rec[OBSTACLE_DATA_SIZE];
  PhobMakeObstacleData(rec, 100, 50, P(0, 1, 0), 90, P(1, 1, 1), OBSTACLE_BOX);
  Obstacle box(reinterpret_cast<const PhobData*>(rec), 0);
  EXPECT_EQ(DynoAccess::NumCorners(&box), 8);
  EXPECT_FALSE(DynoAccess::Ground(&box));
  EXPECT_EQ(DynoAccess::Corners(&box)[7].point.x, 0.5f);
  EXPECT_EQ(static_cast<SphereVolume*>(PhobAccess::Volumes(&box)[0])->radius, 0.5f);
  EXPECT_NEAR(row(box.place, 2).x, 1.0f, 1e-6f);  // heading 90 degrees turns forward onto +x
  // Kind 7 matches no shape, and the obstacle is still built, only without volumes.
  PhobMakeObstacleData(rec, 100, 50, P(0, 1, 0), 0, P(1, 1, 1), 7);
  Obstacle none(reinterpret_cast<const PhobData*>(rec), 0);
  EXPECT_EQ(PhobAccess::NumVolumes(&none), 0);
  // An unrotated cube 0.01 into level ground pushes with its four lower corners.
  PhobMakeObstacleData(rec, 100, 50, P(0, 1, 0), 0, P(1, 1, 1), OBSTACLE_CUBE);
  Obstacle cube(reinterpret_cast<const PhobData*>(rec), 0);
  CubeVolume* cv = static_cast<CubeVolume*>(PhobAccess::Volumes(&cube)[0]);
  cube.place.origin = P(0, cv->half - 0.01f, 0);
  // The place was changed by hand, so the volume's world position must be refreshed before its
  // contact with the ground is worked out.
  cv->UpdateWorld();
  cube.force = P(0, 0, 0);
  cv->GroundContact();
  // Each lower corner adds stiffness * 0.01. The tolerance is a hundredth of one corner's share,
  // so three or five corners would fail.
  EXPECT_NEAR(cube.force.y, 4 * cv->stiffness * 0.01f, cv->stiffness * 1e-4f);
}

// The inline max and min answer as the C library's: signed zeros,
// infinities and NaN on either side. Equal as the arithmetic sees them, with
// the same sign: with denormals read as zero (the physics task's setting) the
// library gives a zero where these pass a denormal through.
TEST(PhysVec, MaxAndMinAsTheLibrary) {
  // Reading the functions through volatile pointers keeps the compiler from folding the calls or
  // replacing them with its own inline code, so the comparison is with the real library.
  float (*volatile lib_max)(float, float) = fmaxf;
  float (*volatile lib_min)(float, float) = fminf;
  const float v[] = {0.0f, -0.0f, 1.0f, -1.0f, 3.5f, 1e-40f, -1e-40f, 3e38f, INFINITY, -INFINITY, NAN, -NAN};
  // NaN never equals itself, so it is tested apart, and 0 equals -0, so the sign bit is compared
  // as well.
  auto same = [](float x, float y) {
    return std::isnan(x) ? std::isnan(y) : x == y && std::signbit(x) == std::signbit(y);
  };
  for (float a : v)
    for (float b : v) {
      EXPECT_TRUE(same(FMax(a, b), lib_max(a, b))) << a << " " << b;
      EXPECT_TRUE(same(FMin(a, b), lib_min(a, b))) << a << " " << b;
    }
}
