// The player car's spotter: which cars are called out, the calls it plays and
// how often, and when it goes quiet.
#include <cmath>

#include "physics/car_local.h"
#include "physics/input_local.h"
#include "physics/phys_vec_local.h"
#include "physics/physics_local.h"
#include "physics/phystask_local.h"
#include "sound/sound_local.h"
#include "sound_world.h"

using namespace cartest;
using namespace pv;

TEST(Spotter, SideOfAnotherCar) {
  // A car facing +z, and one facing +x (its right axis is -z).
  const Point3D fz = P(0, 0, 1), rz = P(1, 0, 0);
  const Point3D fx = P(1, 0, 0), rx = P(0, 0, -1);
  struct {
    Point3D d, fwd, right;
    int side;
  } cases[] = {
      {P(2, 0, 2), fz, rz, SPOTTER_RIGHT},
      {P(-2, 0, 2), fz, rz, SPOTTER_LEFT},
      {P(2, 0, 4), fz, rz, 0},  // 4 m ahead: not beside
      {P(2, 0, 3.9f), fz, rz, SPOTTER_RIGHT},
      {P(2, 0, -5), fz, rz, 0},  // 5 m behind
      {P(2, 0, -4.9f), fz, rz, SPOTTER_RIGHT},
      {P(0.7f, 0, 0), fz, rz, 0},  // exactly 0.7 m to the side
      {P(-0.7f, 0, 0), fz, rz, 0},
      {P(0.71f, 0, 0), fz, rz, SPOTTER_RIGHT},
      {P(7, 0, 0), fz, rz, 0},  // 7 m to the side
      {P(-6.9f, 0, 0), fz, rz, SPOTTER_LEFT},
      {P(0, 0, 0), fz, rz, 0},
      {P(2, 0, 2), fx, rx, SPOTTER_LEFT},  // the same offset seen by a car facing +x
      {P(1, 0, -3), fx, rx, SPOTTER_RIGHT},
      {P(1, 9, -3), fx, rx, SPOTTER_RIGHT},  // height does not count
  };
  for (auto& c : cases) EXPECT_EQ(SpotterSide(c.d, c.fwd, c.right), c.side) << c.d.x << " " << c.d.y << " " << c.d.z;
}

namespace {

// The player's car 0 driving along +z at 10 m/s with car 1 kept at an offset
// from it; collisions off so that a car beside does not push.
struct SpotterRun {
  SoundWorld w;
  PlayCar* me = nullptr;
  Car* other = nullptr;
  explicit SpotterRun(bool on) {
    OptSetBool("SOUND", "spotter", on);
    w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0), 0), PlayerRecord("kestrel", P(0, 0.6f, 100), 1)});
    me = dynamic_cast<PlayCar*>(w.GetCar(0));
    other = w.GetCar(1);
    EXPECT_TRUE(me && other);
    PhysTaskSetToggles(false, false);
    DriverSetInputs(0, 0, 0, 0, 0);
    PhysicsSetTickCount(100);
  }
  ~SpotterRun() { PhysTaskSetToggles(true, true); }
  // One tick with the other car at (right, ahead) of this one.
  void Tick(float right, float ahead, float speed = 10.0f) {
    me->velocity = P(0, 0, speed);
    other->place.origin = add(me->place.origin, P(right, 0, ahead));
    other->velocity = me->velocity;
    w.Tick();
  }
  int Plays(int state) {
    GameSoundCar* s = me->spotter_sounds[state];
    return s ? int(static_cast<RecSound*>(GameSoundAccess::Voice(s))->plays) : -1;
  }
};

}  // namespace

TEST(Spotter, CallsACarBesideOnceAndTheClearWhenItIsGone) {
  SpotterRun r(true);
  ASSERT_TRUE(r.me->spotter);
  const char* names[4] = {"cclear.sfx", "cleft.sfx", "cright.sfx", "cboth.sfx"};
  for (int i = 0; i < 4; i++) {
    ASSERT_TRUE(r.me->spotter_sounds[i]) << i;
    EXPECT_STREQ(r.me->spotter_sounds[i]->name, names[i]);
    EXPECT_EQ(int(r.me->spotter_sounds[i]->owner_car), 0);
    EXPECT_EQ(GameSoundAccess::Class(r.me->spotter_sounds[i]), SNDCLASS_GEARCHANGE);
  }
  EXPECT_FLOAT_EQ(float(GameSoundAccess::Pan(r.me->spotter_sounds[SPOTTER_LEFT])), -0.5f);
  EXPECT_FLOAT_EQ(float(GameSoundAccess::Pan(r.me->spotter_sounds[SPOTTER_RIGHT])), 0.5f);
  // Far ahead: nothing to call.
  for (int i = 0; i < 40; i++) r.Tick(0, 100);
  EXPECT_EQ(r.me->spotter_state, 0);
  EXPECT_FLOAT_EQ(r.me->last_spotter_change, 0.0f);
  // 2 m ahead and 2 m to the right, for a second: called once.
  r.Tick(2, 2);
  EXPECT_EQ(r.me->spotter_state, SPOTTER_RIGHT);
  float t_right = r.me->last_spotter_change;
  EXPECT_GT(t_right, 0.0f);
  SoundWorld::WaitSoundTicks(3);
  for (int i = 0; i < 62; i++) r.Tick(2, 2);
  EXPECT_EQ(r.me->spotter_state, SPOTTER_RIGHT);
  EXPECT_FLOAT_EQ(r.me->last_spotter_change, t_right);
  // Gone: the clear at once, the call being more than half a second old.
  r.Tick(0, 100);
  EXPECT_EQ(r.me->spotter_state, 0);
  float t_clear = r.me->last_spotter_change;
  EXPECT_GT(t_clear - t_right, 1.0f);
  SoundWorld::WaitSoundTicks(3);
  // Back on the left at once, and gone again at once: each change waits until
  // half a second has passed since the last call.
  float t_left = -1, t_clear2 = -1;
  for (int i = 0; i < 80 && t_left < 0; i++) {
    r.Tick(-2, 1);
    if (r.me->spotter_state == SPOTTER_LEFT) t_left = r.me->last_spotter_change;
  }
  ASSERT_GT(t_left, 0.0f);
  SoundWorld::WaitSoundTicks(3);
  for (int i = 0; i < 80 && t_clear2 < 0; i++) {
    r.Tick(0, 100);
    if (r.me->spotter_state == 0) t_clear2 = r.me->last_spotter_change;
  }
  ASSERT_GT(t_clear2, 0.0f);
  SoundWorld::WaitSoundTicks(3);
  for (float gap : {t_left - t_clear, t_clear2 - t_left}) {
    EXPECT_GT(gap, 0.5f);
    EXPECT_LT(gap, 0.5f + PHYS_TICK_S * 1.5f);
  }
  EXPECT_EQ(r.Plays(SPOTTER_RIGHT), 1);
  EXPECT_EQ(r.Plays(SPOTTER_LEFT), 1);
  EXPECT_EQ(r.Plays(0), 2);
  EXPECT_EQ(r.Plays(SPOTTER_LEFT | SPOTTER_RIGHT), 0);
}

TEST(Spotter, QuietWhenSlowOrUpsideDown) {
  SpotterRun r(true);
  for (int i = 0; i < 3; i++) r.Tick(2, 0);
  EXPECT_EQ(r.me->spotter_state, SPOTTER_RIGHT);
  SoundWorld::WaitSoundTicks(3);
  // Below 3 m/s the state drops to 0 with no call.
  r.Tick(2, 0, 2.9f);
  EXPECT_EQ(r.me->spotter_state, 0);
  EXPECT_EQ(r.me->last_spotter_state, 0);
  // Moving again with the car still beside: called again (after the wait).
  for (int i = 0; i < 40; i++) r.Tick(2, 0);
  EXPECT_EQ(r.me->spotter_state, SPOTTER_RIGHT);
  SoundWorld::WaitSoundTicks(3);
  // Upside down: the same.
  Place& p = r.me->place;
  set_row(p, 0, P(-1, 0, 0));
  set_row(p, 1, P(0, -1, 0));
  set_row(p, 2, P(0, 0, 1));
  p.origin.y = 2.0f;
  r.Tick(2, 0);
  EXPECT_EQ(r.me->spotter_state, 0);
  EXPECT_EQ(r.me->last_spotter_state, 0);
  SoundWorld::WaitSoundTicks(3);
  EXPECT_EQ(r.Plays(SPOTTER_RIGHT), 2);
  EXPECT_EQ(r.Plays(0), 0) << "a clear was called";
}

TEST(Spotter, OffByDefault) {
  SoundWorld w;
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0), 0), PlayerRecord("kestrel", P(3, 0.6f, 0), 1)});
  PlayCar* me = dynamic_cast<PlayCar*>(w.GetCar(0));
  ASSERT_TRUE(me);
  EXPECT_FALSE(me->spotter);
  for (GameSoundCar* s : me->spotter_sounds) EXPECT_FALSE(s);
  PhysicsSetTickCount(100);
  DriverSetInputs(0, 0, 0, 0, 0);
  for (int i = 0; i < 5; i++) {
    me->velocity = P(0, 0, 10);
    w.Tick();
  }
  EXPECT_EQ(me->spotter_state, 0);
}

TEST(Spotter, CarsOnBothSidesAndOnlySolidOnes) {
  SoundWorld w;
  OptSetBool("SOUND", "spotter", true);
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0), 0), PlayerRecord("kestrel", P(0, 0.6f, 100), 1),
           PlayerRecord("zorvo", P(0, 0.6f, 200), 2)});
  PlayCar* me = dynamic_cast<PlayCar*>(w.GetCar(0));
  Car* right = w.GetCar(1);
  Car* left = w.GetCar(2);
  ASSERT_TRUE(me && right && left);
  PhysTaskSetToggles(false, false);
  DriverSetInputs(0, 0, 0, 0, 0);
  PhysicsSetTickCount(100);
  auto tick = [&] {
    me->velocity = P(0, 0, 10);
    right->place.origin = add(me->place.origin, P(3, 0, 1));
    left->place.origin = add(me->place.origin, P(-3, 0, -2));
    right->velocity = left->velocity = me->velocity;
    w.Tick();
  };
  tick();
  EXPECT_EQ(me->spotter_state, SPOTTER_LEFT | SPOTTER_RIGHT);
  SoundWorld::WaitSoundTicks(3);
  // A car fading in after being put back (not yet solid) is not called out.
  left->solidity = 0.5f;
  CarPartsOf(*left).placed_time = PhysicsGetTime();
  for (int i = 0; i < 40; i++) {
    tick();
    left->solidity = 0.5f;
  }
  EXPECT_EQ(me->spotter_state, SPOTTER_RIGHT);
  SoundWorld::WaitSoundTicks(3);
  auto plays = [&](int st) {
    return int(static_cast<RecSound*>(GameSoundAccess::Voice(me->spotter_sounds[st]))->plays);
  };
  EXPECT_EQ(plays(SPOTTER_LEFT | SPOTTER_RIGHT), 1);
  EXPECT_EQ(plays(SPOTTER_RIGHT), 1);
  EXPECT_EQ(plays(SPOTTER_LEFT), 0);
  PhysTaskSetToggles(true, true);
}
