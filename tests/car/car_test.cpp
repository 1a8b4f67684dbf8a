// The car object on flat ground: rest, suspension, messages, packets, damage.
#include <cmath>
#include <cstring>

#include "car_world.h"
#include "physics/car_local.h"
#include "physics/carmgr.h"
#include "physics/input_local.h"
#include "physics/localcar.h"
#include "physics/phobdyno_local.h"
#include "physics/phys_replay.h"
#include "physics/phys_replay_local.h"
#include "physics/phys_vec_local.h"
#include "physics/physics_local.h"

using namespace cartest;
using namespace pv;

namespace {}  // namespace

TEST(CarBody, StandsAtRestOnItsSprings) {
  for (const char* name : {"zorvo", "kestrel"}) {
    CarWorld w;
    OptSetBool("CONTROL", "auto_shifting", false);  // in neutral on the brakes
    w.Begin({PlayerRecord(name, P(0, 0.6f, 0))});
    Car* c = w.GetCar();
    ASSERT_TRUE(c);
    DriverSetGear(0);
    DriverSetInputs(0, 0, 1, 0, 0);
    w.Tick(250);
    Point3D at = c->place.origin;
    w.Tick(250);
    // The slip-based tyres have no static friction: on the brakes a car on its
    // slight rake creeps by at most a millimetre or two a second.
    EXPECT_LT(len(sub(c->place.origin, at)), 0.01f) << name;
    EXPECT_EQ(CarPartsOf(*c).gear_engaged, 0) << name;
    EXPECT_LT(len(c->velocity), 0.01f) << name;
    EXPECT_GT(row(c->place, 1).y, 0.999f) << name;
    EXPECT_FALSE(c->just_placed) << name;
    for (int i = 0; i < WHEEL_MAX; i++) {
      const Wheel& wh = CarPartsOf(*c).wheels[i];
      EXPECT_TRUE(wh.contact) << name << i;
      // Each spring carries its share of the weight: the static compression.
      EXPECT_NEAR(wh.compression, wh.static_compression, 0.004f) << name << i;
    }
    float total = 0;
    for (const Wheel& wh : CarPartsOf(*c).wheels) total += wh.load;
    EXPECT_NEAR(total, c->mass * 9.81f, c->mass * 9.81f * 0.02f) << name;
  }
}

TEST(CarBody, MessageReplayAndStatePacket) {
  CarWorld w;
  CarMgrBegin();
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0))});
  CarMgrRegisterCar(0, nullptr, "driver name far too long", "zorvo", PLAYER_CAR);
  Car* c = w.GetCar();
  ASSERT_TRUE(c);
  DriverSetInputs(0, 0.6f, 0, 0, 0);
  w.Tick(200);
  std::vector<unsigned char> area(4096, 0xEE);
  c->WriteMessage(area.data());
  EXPECT_EQ(get_u16(area.data()), c->update_counter);
  EXPECT_FLOAT_EQ(get_f(&area[52]), c->rpm);
  EXPECT_EQ(get_i32(&area[72]), CarPartsOf(*c).gear_engaged);
  EXPECT_FLOAT_EQ(get_f(&area[96]), c->Speed());
  EXPECT_FLOAT_EQ(get_f(&area[120 + 24]), CarPartsOf(*c).wheels[0].spin);
  EXPECT_EQ(area[396], 0xEE);  // nothing past the message
  unsigned char rec[CAR_REPLAY_SIZE];
  c->WriteReplay(rec);
  float rpm = rec[30] | (rec[31] << 8);
  EXPECT_NEAR(rpm * 14000.0f / 32768.0f - 2000.0f, c->rpm, 1.0f);
  EXPECT_EQ((int8_t)rec[35], CarPartsOf(*c).gear_engaged);
  // The status text reaches the car manager ("Gas" with the throttle open).
  char text[CARMGR_STATUS_SIZE];
  CarMgrGetStatusText(0, text, sizeof text);
  EXPECT_STREQ(text, "Gas");
  EXPECT_STREQ(CarMgrGetInfo(0)->driver_name, "driver name ");  // cut to its 13-byte field
  // The state packet: placed once, then not; the rotation as a quaternion.
  LocalCar* lc = dynamic_cast<LocalCar*>(c);
  ASSERT_TRUE(lc);
  lc->PlaceCar(P(10, 0.6f, 10), P(0, 0, 1));
  CarStatePacket p{}, q{};
  lc->MakeStatePacket(&p);
  lc->MakeStatePacket(&q);
  EXPECT_EQ(p.placed, 1);
  EXPECT_EQ(q.placed, 0);
  EXPECT_NEAR(p.orientation[3], 1.0f, 1e-6f);
  EXPECT_NEAR(p.orientation[0], 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(p.position[0], 10.0f);
  unsigned char bytes[CAR_STATE_PACKET_SIZE];
  CarStatePacketToBytes(p, bytes);
  CarStatePacket back;
  CarStatePacketFromBytes(&back, bytes);
  EXPECT_EQ(memcmp(&back.position, &p.position, 12), 0);
  EXPECT_EQ(back.placed, 1);
  EXPECT_EQ(c->solidity, 0.0f);  // placed cars start non-solid
  w.Tick(1);
  EXPECT_NEAR(c->solidity, 0.13f, 0.01f);
  CarMgrEnd();
}

TEST(CarBody, DentsAreMarkedRecordedAndRepaired) {
  CarWorld w;
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c);
  w.Tick(100);
  g_events.clear();
  PhysReplaySetEventSink(Sink);
  // Damage is off in this race: a hard impact dents nothing and records nothing.
  ASSERT_FALSE(PhysicsDamageOn());
  c->Impact(P(0, 0, -2000), add(c->place.origin, P(0, 0.3f, 2)), 0);
  EXPECT_FALSE(CarPartsOf(*c).hit_flag);
  EXPECT_TRUE(g_events.empty());
  c->Deform(P(0, 0, -2000), P(0, 0.3f, 2));
  EXPECT_TRUE(CarPartsOf(*c).hit_flag);
  int marked = 0;
  for (uint16_t r : CarPartsOf(*c).damage_grid) marked += __builtin_popcount(r);
  EXPECT_GT(marked, 0);
  unsigned char dent[CAR_DENT_EVENT_SIZE];
  CarEncodeDent(dent, P(0, 0.3f, 2), P(0, 0, -2000), 0);
  Point3D p, j;
  int n;
  // Playback of a dent event marks the grid; a reset event repairs.
  CarRepair(*c);
  EXPECT_EQ(PhysReplayGetHandler(CAR_EVENT_DENT)(dent), CAR_DENT_EVENT_SIZE);
  EXPECT_TRUE(CarPartsOf(*c).hit_flag);
  unsigned char reset[2] = {0, 0};
  EXPECT_EQ(PhysReplayGetHandler(CAR_EVENT_RESET)(reset), 2);
  EXPECT_FALSE(CarPartsOf(*c).hit_flag);
  for (uint16_t r : CarPartsOf(*c).damage_grid) EXPECT_EQ(r, 0);
  // With damage off a dent is repaired two seconds after it happened.
  c->Deform(P(0, 0, -2000), P(0, 0.3f, 2));
  CarPartsOf(*c).hit_time = PhysicsGetTime();
  w.Tick(100);
  EXPECT_TRUE(CarPartsOf(*c).hit_flag);
  w.Tick(40);
  EXPECT_FALSE(CarPartsOf(*c).hit_flag);
  // The dent event clamps the hit point to 5 m.
  unsigned char ev[CAR_DENT_EVENT_SIZE];
  CarEncodeDent(ev, P(9, -9, 0), P(20000, 0, 0), 3);
  CarDecodeDent(ev, &p, &j, &n);
  EXPECT_NEAR(p.x, 5.0f, 0.05f);
  EXPECT_NEAR(p.y, -5.0f, 0.05f);
  EXPECT_NEAR(j.x, 15000, 1.0f);
  EXPECT_EQ(n, 3);
  PhysReplaySetEventSink(nullptr);
}

TEST(CarBody, FallingBelowTheWorldFreezesTheCar) {
  CarWorld w(50);
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c);
  c->place.origin = P(500, -990, 0);  // off the ground; the base referee puts nothing back
  c->velocity = P(0, -30, 0);
  w.Tick(600);
  EXPECT_TRUE(c->frozen);
  float y = c->place.origin.y;
  w.Tick(60);
  EXPECT_EQ(c->place.origin.y, y);
  EXPECT_GT(y, -1002.0f);
  // Placing it again brings it back to life.
  c->PlaceCar(P(0, 0.6f, 0), P(0, 0, 1));
  w.Tick(10);
  EXPECT_FALSE(c->frozen);
}

TEST(CarBody, SteeringFollowsAtTheRateLimit) {
  CarWorld w;
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c);
  c->steer = -1;
  int calls = 0;
  while (c->steer < 1.0f && calls < 100) {
    c->SetSteer(1);
    calls++;
  }
  EXPECT_EQ(calls, 25);
  EXPECT_FLOAT_EQ(CarPartsOf(*c).wheels[0].steer_input, c->max_steer);
}

TEST(CarManager, RegistrationAndRanges) {
  ztest::KernelScope k;
  CarMgrBegin();
  CarMgrRegisterCar(5, nullptr, "b", "kestrel", NET_CAR);
  CarMgrRegisterCar(0, nullptr, "a", "zorvo", PLAYER_CAR);
  EXPECT_EQ(CarMgrGetCount(), 6);
  EXPECT_EQ(CarMgrGetInfo(0)->human, 1);
  EXPECT_EQ(CarMgrGetInfo(5)->human, 0);  // a network car driven by the server's AI
  EXPECT_DEATH(CarMgrGetInfo(3), "");
  EXPECT_DEATH(CarMgrGetInfo(6), "");
  EXPECT_DEATH(CarMgrGetInfo(-1), "");
  // Car 15, then a lower number: allowed (the number is checked, not the count).
  CarMgrRegisterCar(15, nullptr, "c", "zorvo", AI_CAR);
  CarMgrRegisterCar(2, nullptr, "d", "zorvo", AI_CAR);
  EXPECT_EQ(CarMgrGetCount(), 16);
  EXPECT_DEATH(CarMgrRegisterCar(16, nullptr, "e", "zorvo", AI_CAR), "");
  std::string long_text(400, 'x');
  CarMgrSetStatusText(2, long_text.c_str());
  char out[CARMGR_STATUS_SIZE];
  CarMgrGetStatusText(2, out, sizeof out);
  EXPECT_EQ(strlen(out), (size_t)CARMGR_STATUS_SIZE - 1);
  CarMgrEnd();
}

// The help control rights a car on its side or roof and leaves a car on its
// wheels alone (a lift there would throw it over).
TEST(CarBody, HelpRightsACarButNeverLiftsOneOnItsWheels) {
  CarWorld w;
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c);
  w.Tick(50);
  const struct {
    const char* name;
    Point3D right, up, fwd;
    bool pushed;
  } cases[] = {
      {"upright", P(1, 0, 0), P(0, 1, 0), P(0, 0, 1), false},
      {"nose up 60 degrees", P(1, 0, 0), P(0, 0.5f, -0.866f), P(0, 0.866f, 0.5f), false},
      {"on its side", P(0, 1, 0), P(-1, 0, 0), P(0, 0, 1), true},
      {"on its roof", P(-1, 0, 0), P(0, -1, 0), P(0, 0, 1), true},
  };
  for (const auto& k : cases) {
    set_row(c->place, 0, k.right);
    set_row(c->place, 1, k.up);
    set_row(c->place, 2, k.fwd);
    c->just_placed = false;
    c->race_state = CAR_RACE_RACING;
    c->force = DynoAccess::Torque(c) = P(0, 0, 0);
    CarAirlift(c);
    float f = len(c->force), t = len(DynoAccess::Torque(c));
    if (k.pushed) {
      EXPECT_GT(f + t, 1000.0f) << k.name;
    } else {
      EXPECT_EQ(f, 0.0f) << k.name;
      EXPECT_EQ(t, 0.0f) << k.name;
    }
  }
}
