// The player car's record for the replay header, filled every tick.
#include "physics/playcar.h"
#include "car_world.h"
#include "physics/car_local.h"
#include "physics/input.h"
#include "physics/input_local.h"
#include "physics/phystask_local.h"
#include "test_services.h"

using namespace cartest;

namespace {
// Gives fixed answers for car 0 and -1 for other cars, so the values expected below can't come
// from another car's query.
struct PlacedReferee : ztest::TestDeity {
  int GetLinePosition(int car) override { return car == 0 ? 1234 : -1; }
  int GetLap(int car) override { return car == 0 ? 4 : -1; }  // on lap 4: 3 done
};
Deity* MakePlaced(const GameOptions*) { return new PlacedReferee; }  // the task frees it
}  // namespace

TEST(PlayCarTelemetry, FilledFromTheRefereeAndTheCar) {
  ztest::SetTestReferee(MakePlaced);
  {
    // The world lives in an inner block so that it is gone before the test referee is taken out
    // again.
    CarWorld w;
    w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0), 0)});
    DriverSetInputs(0, 1, 0, 0, 0);
    // Long enough at full throttle for the car to be moving when the record is read.
    w.Tick(120);
    Car* c = w.GetCar(0);
    ASSERT_NE(c, nullptr);
    const ReplayTelemetry* t = PhysTaskGetTelemetry();
    EXPECT_EQ(t->line_position, 1234);
    EXPECT_EQ(t->laps, 3);
    EXPECT_FLOAT_EQ(t->speed, CarPartsOf(*c).drive_speed);
    // Without this, the speed comparison above would also pass with both sides at 0.
    EXPECT_GT(t->speed, 1.0f);
    EXPECT_FLOAT_EQ(t->lateral_g, CarPartsOf(*c).lat_g);
    EXPECT_FLOAT_EQ(t->longitudinal_g, CarPartsOf(*c).long_g);
  }
  ztest::SetTestReferee(nullptr);
}
