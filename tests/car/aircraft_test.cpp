// The aircraft variant: a car whose rear track is negative gets a propeller
// on its clutch and four lifting surfaces.
#include <cmath>

#include "car_world.h"
#include "physics/car_local.h"
#include "physics/input_local.h"
#include "physics/phobdyno_local.h"
#include "physics/phys_vec_local.h"

using namespace cartest;
using namespace pv;

namespace {

std::vector<unsigned char> AircraftRecord(const Point3D& at) {
  auto rec = PlayerRecord("zorvo", at);
  put_f(&rec[84], -get_f(&rec[84]));  // rear track
  return rec;
}

}  // namespace

TEST(Aircraft, NegativeRearTrackMakesTheAircraft) {
  CarWorld w;
  w.Begin({AircraftRecord(P(0, 0.6f, 0)), PlayerRecord("zorvo", P(20, 0.6f, 0), 1)});
  Car* plane = w.GetCar(0);
  Car* car = w.GetCar(1);
  ASSERT_TRUE(plane && car);
  EXPECT_TRUE(CarPartsOf(*plane).is_plane);
  ASSERT_TRUE(CarPartsOf(*plane).propeller);
  for (LiftSurface* s : CarPartsOf(*plane).surfaces) ASSERT_TRUE(s);
  EXPECT_EQ(CarPartsOf(*plane).clutch.output, CarPartsOf(*plane).propeller);
  EXPECT_EQ(CarPartsOf(*plane).surfaces[3]->vertical, 1);
  EXPECT_EQ(CarPartsOf(*plane).surfaces[2]->vertical, 0);
  EXPECT_FALSE(CarPartsOf(*car).is_plane);
  EXPECT_EQ(CarPartsOf(*car).propeller, nullptr);
  EXPECT_EQ(CarPartsOf(*car).clutch.output, &CarPartsOf(*car).gearbox);
  // The aircraft steers with its rear wheels, opposite to the input.
  for (int i = 0; i < 5; i++) {
    plane->SetSteer(1);
    car->SetSteer(1);
  }
  EXPECT_FLOAT_EQ(plane->steer, 0.4f);
  EXPECT_FLOAT_EQ(CarPartsOf(*plane).wheels[2].steer_input, -plane->max_steer * 0.4f);
  EXPECT_FLOAT_EQ(CarPartsOf(*plane).wheels[3].steer_input, -plane->max_steer * 0.4f);
  EXPECT_EQ(CarPartsOf(*plane).wheels[0].steer_input, 0.0f);
  EXPECT_FLOAT_EQ(CarPartsOf(*car).wheels[0].steer_input, car->max_steer * 0.4f);
  EXPECT_EQ(CarPartsOf(*car).wheels[2].steer_input, 0.0f);
  // Its message carries the altitude in feet and the airspeed along its nose.
  plane->velocity = P(3, 1, 40);
  std::vector<unsigned char> area(4096, 0);
  plane->WriteMessage(area.data());
  const unsigned char* m = area.data() + plane->message_offset;
  EXPECT_FLOAT_EQ(get_f(m + 52), plane->place.origin.y * 3.2786884f);
  EXPECT_FLOAT_EQ(get_f(m + 76), 40.0f);
}

TEST(Aircraft, PropellerThrustsForwardAtStandstill) {
  CarWorld w;
  w.Begin({AircraftRecord(P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c && CarPartsOf(*c).propeller);
  Propeller* p = CarPartsOf(*c).propeller;
  EXPECT_EQ(p->friction, 0.002f);
  c->velocity = c->angular_velocity = c->force = DynoAccess::Torque(c) = P(0, 0, 0);
  // Standing still the blades have no drag: 100 N m on 0.8456 kg m^2 gives
  // 118.3 rad/s^2 = 1129.3 rpm/s, 18.07 rpm in a 16 ms tick.
  p->speed = 0;
  p->ApplyTorque(100.0f);
  EXPECT_NEAR(p->speed, 18.07f, 0.01f);
  c->force = DynoAccess::Torque(c) = P(0, 0, 0);
  p->speed = 2000;
  p->ApplyTorque(0);
  // tip speed 2000 x 0.10471976 x 0.7 = 146.6 m/s; at rest the blade angle
  // is 0.436 rad, so CL is 1: thrust 1.2 x 146.6^2 x 0.645 = 16636 N.
  EXPECT_NEAR(c->force.z, 16636.0f, 1.0f);
  EXPECT_NEAR(c->force.x, 0.0f, 1e-3f);
  EXPECT_NEAR(c->force.y, 0.0f, 1e-3f);
  // Its own drag slows it: CD 0.031 gives -0.4515 x 0.031 x 146.6^2 = -301 N m,
  // 3399 rpm/s, 54.4 rpm in a tick (friction takes 0.7 more).
  EXPECT_NEAR(p->speed, 1945.0f, 1.0f);
  // Flying into the blades' wind at their own pitch speed there is no thrust
  // left but drag.
  c->force = P(0, 0, 0);
  p->speed = 2000;
  c->velocity = P(0, 0, 146.6f * tanf(0.43633232f));
  p->ApplyTorque(0);
  EXPECT_LT(c->force.z, 0.0f);
}

TEST(Aircraft, LiftSurfaceForcesAtAnAngleOfAttack) {
  CarWorld w;
  w.Begin({AircraftRecord(P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c);
  // A 6 m x 2.5 m surface (area 3 m^2) at the body origin, at 30 m/s:
  // q = 3 x 900 x 0.645 = 1741.5.
  struct Case {
    const char* what;
    int vertical;
    float deflection;
    Point3D velocity;
    Point3D force;
  };
  const Case cases[] = {
      // CL 0.1 x 3.8197 x 1.6 = 0.6112, CD 0.01 x 0.1313 + 0.006 = 0.007313
      {"wing at 0.1 rad", 0, 0.1f, P(0, 0, 30), P(0, 1064.33f, -12.736f)},
      // CL at its limit 1.6, CD 0.25 x 0.1313 + 0.006
      {"wing at 0.5 rad", 0, 0.5f, P(0, 0, 30), P(0, 2786.4f, -67.619f)},
      // drag capped at 0.05 + 0.006
      {"wing at 1 rad", 0, 1.0f, P(0, 0, 30), P(0, 2786.4f, -97.524f)},
      // flying backwards: no lift
      {"wing backwards", 0, 0.1f, P(0, 0, -30), P(0, 0, -12.736f)},
      // a fin pushes along the right axis
      {"fin at 0.1 rad", 1, 0.1f, P(0, 0, 30), P(1064.33f, 0, -12.736f)},
      // climbing at the surface's own angle leaves no angle of attack: drag only
      {"wing climbing", 0, 0.1f, P(0, 3, 29.85f), P(0, 0, -10.449f)},
  };
  for (const Case& k : cases) {
    LiftSurface s(P(0, 0, 0), 6.0f, 2.5f, k.vertical, c);
    s.deflection = k.deflection;
    c->velocity = k.velocity;
    c->angular_velocity = P(0, 0, 0);
    c->force = DynoAccess::Torque(c) = P(0, 0, 0);
    s.Update();
    EXPECT_NEAR(c->force.x, k.force.x, 0.5f) << k.what;
    EXPECT_NEAR(c->force.y, k.force.y, 0.5f) << k.what;
    EXPECT_NEAR(c->force.z, k.force.z, 0.05f) << k.what;
    EXPECT_NEAR(s.local_velocity.z, k.velocity.z, 1e-4f) << k.what;
  }
}

TEST(Aircraft, PropellerPullsItUpToFlyingSpeed) {
  CarWorld w;
  OptSetBool("CONTROL", "auto_clutch", true);
  OptSetBool("CONTROL", "auto_shifting", false);
  w.Begin({AircraftRecord(P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c);
  DriverSetInputs(0, 0, 1, 0, 0);
  w.Tick(120);  // settled on its wheels, engine started
  DriverSetInputs(0, 1, 0, 0, 0);
  float speed_at_2s = 0;
  int ticks = 0;
  for (; ticks < 1250 && CarPartsOf(*c).wheels[0].contact + CarPartsOf(*c).wheels[2].contact > 0; ticks++) {
    w.Tick(1);
    if (ticks == 125) speed_at_2s = CarForwardSpeed(*c);
  }
  float lift_off_speed = CarForwardSpeed(*c), lift_off_height = c->place.origin.y;
  w.Tick(60);
  printf("aircraft: %.1f m/s after 2 s, off the ground at %.1f m/s after %.1f s; 1 s later %.1f m up, nose %.2f\n",
         speed_at_2s, lift_off_speed, ticks * PHYS_TICK_S, c->place.origin.y, row(c->place, 2).y);
  EXPECT_GT(speed_at_2s, 5.0f);
  EXPECT_LT(ticks, 1250) << "still on the ground";
  EXPECT_GT(lift_off_speed, 40.0f);
  EXPECT_GT(c->place.origin.y, lift_off_height + 1.0f);
}
