// A network car through a restart of its race, on a built circuit: the
// states it was given stop counting, it waits on its grid place for the new
// race's states and then follows them.
#include <cfenv>
#include <cmath>

#include "multi/netcar.h"
#include "physics/phys_vec.h"
#include "physics/physics.h"
#include "physics/phystask.h"
#include "physics/terrain.h"
#include "tests/ai/race_fixture.h"
#include "useful/geom.h"

namespace {

using aitest::RaceTest;
using namespace pv;

// Car 0 of the race is the network car.
PhobRoot* NetOrAICar(const PhobData* d, int off) { return off == 0 ? NetCarMake(d, off) : AICarMake(d, off); }

CarStatePacket StateAt(const Point3D& pos, const Place& orientation_of) {
  CarStatePacket p{};
  p.send_time = PhysicsGetTime();
  p.position[0] = pos.x;
  p.position[1] = pos.y;
  p.position[2] = pos.z;
  Quat q;
  MatrixToQuat(&q, &mat(orientation_of));
  p.orientation[0] = q.x;
  p.orientation[1] = q.y;
  p.orientation[2] = q.z;
  p.orientation[3] = q.w;
  p.gear = 1;
  p.rpm = 1000;
  return p;
}

float Flat(const Point3D& a, const Point3D& b) { return std::hypot(a.x - b.x, a.z - b.z); }

class NetCarRestart : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    PhysRegisterPhobMaker(PHOB_ACAR, nullptr);
    PhysRegisterPhobMaker(PHOB_ACAR, NetOrAICar);
  }
  // Ticks for `seconds`, a state of the remote car at where() every fourth
  // tick (15 a second).
  template <typename Where>
  void Run(airace::Race& race, NetCar* car, float seconds, Where where) {
    float end = PhysicsGetTime() + seconds;
    for (int tick = 0; PhysicsGetTime() < end; tick++) {
      if (tick % 4 == 0) {
        CarStatePacket p = StateAt(where(), car->place);
        car->ReceivePacket(&p);
      }
      race.Tick();
    }
  }
};

TEST_F(NetCarRestart, ARestartedNetworkCarWaitsOnTheGridForTheNewRacesStates) {
  airace::Config cfg = aitest::ConfigFor(aitest::kCircuits[0], false, 1, 1);
  airace::Race race;
  std::string err;
  ASSERT_TRUE(race.Begin(cfg, &err)) << err;
  auto* car = dynamic_cast<NetCar*>(FindCar(0));
  ASSERT_NE(car, nullptr);
  const Point3D grid = car->place.origin;

  // The remote car stands on the grid, then is put down 40 m up the road
  // and stays there: the car follows.
  Run(race, car, 2.0f, [&] { return car->place.origin; });
  ASSERT_EQ(car->PacketCount(), 3);
  Point3D ahead = add(grid, scale(row(car->place, 2), 40.0f));
  ahead.y = TerrainGetHeight(ahead.x, ahead.z) + 0.5f;
  CarStatePacket put = StateAt(ahead, car->place);
  put.placed = 1;
  car->ReceivePacket(&put);
  Run(race, car, 3.0f, [&] { return car->place.origin; });
  ASSERT_LT(Flat(car->place.origin, ahead), 1.0f) << "the car did not follow the remote one up the road";

  // Restart: back on the grid, none of those states held; with no new
  // state the car stays there, and no step divides by zero.
  PhysTaskReset();
  EXPECT_EQ(car->PacketCount(), 0);
  EXPECT_LT(Flat(car->place.origin, grid), 0.01f);
  std::feclearexcept(FE_DIVBYZERO);
  float worst = 0;
  for (int i = 0; i < 62; i++) {
    race.Tick();
    worst = std::max(worst, Flat(car->place.origin, grid));
  }
  EXPECT_LT(worst, 0.5f) << "the restarted car went back to where the last race left it";
  EXPECT_EQ(car->PacketCount(), 0);
  EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO)) << "a step divided by zero";

  // The new race's states: first on the grid, then moving off at 5 m/s.
  Point3D start;
  Run(race, car, 1.5f, [&] { return start = car->place.origin; });
  EXPECT_EQ(car->PacketCount(), 3);
  EXPECT_LT(Flat(car->place.origin, grid), 0.5f);
  const float t0 = PhysicsGetTime();
  const Point3D forward = row(car->place, 2);
  Point3D sent = start;
  Run(race, car, 3.0f, [&] { return sent = add(start, scale(forward, 5.0f * (PhysicsGetTime() - t0))); });
  EXPECT_GT(Flat(car->place.origin, start), 10.0f) << "the car did not move off with the new states";
  EXPECT_LT(Flat(car->place.origin, sent), 2.0f) << "the car does not follow the new race's states";
  EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO)) << "a step divided by zero";
}

}  // namespace
