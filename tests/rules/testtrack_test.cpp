// The test track's referees with a real car on flat ground through the
// physics task's passes: the staging sequence, a false start, a 0-60 run, a
// quarter mile and a stop from 60 mph, each against what the test measures
// of the car itself.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "../car/car_world.h"
#include "physics/checkpt.h"
#include "physics/input_local.h"
#include "physics/phys_vec_local.h"
#include "physics/physics_local.h"
#include "race/records.h"
#include "race/referee.h"
#include "race/referee_local.h"
#include "race/worlddata.h"
#include "test_services.h"

using namespace cartest;

namespace {

// Names of the sounds played since the last Begin, which empties the list. The tests read the
// referee's decisions from it: go.sfx for a green light, false.sfx for a false start.
std::vector<std::string> g_sounds;
void Sound(const char* name) { g_sounds.push_back(name); }
int Count(const char* s) { return (int)std::count(g_sounds.begin(), g_sounds.end(), std::string(s)); }

Deity* MakeDrag(const GameOptions* o) { return RefereeMakeDrag(*o); }
Deity* MakeBrake(const GameOptions* o) { return RefereeMakeBrake(*o); }

// The gates along +z: pre_start, start, and the finish a quarter mile on.
constexpr float kPre = -2800, kStart = -2790, kQuarter = 402.336f;

std::vector<unsigned char> Gate(float z) {
  std::vector<unsigned char> r(CHECKPOINT_DATA_SIZE, 0);
  PhobMakeCheckPointData(r.data(), P(-15, 0, z), P(15, 0, z));
  return r;
}

class TestTrack : public ::testing::Test {
 protected:
  void Begin(int event) {
    g_sounds.clear();
    RefereeHooks hooks = ztest::TestRefereeHooks();
    hooks.PlaySound = Sound;
    RefereeSetHooks(hooks);
    GameOptions o;
    o.event_type = event;
    o.laps = 20;
    ztest::SetTestGameOptions(o);
    ztest::SetTestReferee(event == EV_TOZERO ? MakeBrake : MakeDrag);
    world_ = std::make_unique<CarWorld>();
    WorldData w;
    strcpy(w.trackname, "hell");
    w.carlist.num_cars = 1;
    CarEntrySetNames(&w.car(0), "Tester", "zorvo");
    w.game_opts = o;
    RecordBegin(&w);
    // The car starts 12 m short of the staging gate, at z = -2812. The gates follow at -2800 and
    // -2790, so Stage has 10 m to stop in, and the finish is at -2790 + 402.336 = -2387.664.
    world_->Begin({PlayerRecord("zorvo", P(0, 0.6f, kPre - 12)), Gate(kPre), Gate(kStart), Gate(kStart + kQuarter)});
    car_ = world_->GetCar();
    ASSERT_TRUE(car_);
    ASSERT_TRUE(DeityCurrent());
    ASSERT_TRUE(DeityCurrent()->Begin());
    // The third input is the brake. It is held while the car settles on the ground, so that it
    // does not roll towards the staging gate.
    DriverSetInputs(0, 0, 1, 0, 0);
    world_->Tick(125);
  }
  // The timed test calls this by hand after each event and the framework calls it again at the
  // end, so every step here must stand being run twice.
  void TearDown() override {
    RecordEnd();
    world_.reset();
    ztest::SetTestReferee(nullptr);
    ztest::SetTestGameOptions(GameOptions());
    RefereeSetHooks(ztest::TestRefereeHooks());
  }
  // Reads the referee's state as the player would see it: the referee fills a HUD packet and the
  // status is copied out of it at its offset.
  CarStatus Status() {
    std::vector<unsigned char> packet(4096, 0);
    DeityCurrent()->FillHud(packet.data());
    CarStatus s;
    memcpy(&s, &packet[PACKET_STATUS_OFFSET], sizeof s);
    return s;
  }
  // Creeps over the staging gate and stops before the start gate.
  void Stage() {
    // Throttle is given only below 3 m/s, so the car reaches the gate slowly enough to stop within
    // the 10 m before the start gate. The tick limit ends the loop if the gate is never seen.
    for (int i = 0; i < 20 * 62 && Status().sector == 0; i++) {
      DriverSetInputs(0, car_->Speed() < 3 ? 0.4f : 0, 0, 0, 0);
      world_->Tick();
    }
    ASSERT_EQ(Status().sector, 1);
    EXPECT_EQ(Count("ready.sfx"), 1);
    DriverSetInputs(0, 0, 1, 0, 0);
  }
  // The point the referee itself times by, so that the test sees a gate crossed on the same part
  // of the car.
  float FrontZ() { return RefereeTimingPoint(car_).z; }

  std::unique_ptr<CarWorld> world_;
  Car* car_ = nullptr;
};

TEST_F(TestTrack, FalseStartReturnsToStaging) {
  Begin(EV_ZEROTO60);
  EXPECT_EQ(GetRaceState(), RACE_RUNNING);
  Stage();
  // Full throttle at once: over the start gate before the green.
  DriverSetInputs(0, 1, 0, 0, 0);
  for (int i = 0; i < 3 * 62 && Count("false.sfx") == 0; i++) world_->Tick();
  EXPECT_EQ(Count("false.sfx"), 1);
  EXPECT_EQ(Count("go.sfx"), 0);
  // Sector 0 is the state before the staging gate: a false start sends the car back to stage
  // again, with no lap counted.
  EXPECT_EQ(Status().sector, 0);
  EXPECT_EQ(DeityCurrent()->GetLapCount(), 0);
}

TEST_F(TestTrack, ZeroToSixtyAndTheQuarterMileAreTimedFromTheStartGate) {
  for (int event : {EV_ZEROTO60, EV_QUARTERMILE}) {
    SCOPED_TRACE(event);
    Begin(event);
    Stage();
    // Wait for the green, then go.
    for (int i = 0; i < 5 * 62 && Status().sector != 2; i++) world_->Tick();
    ASSERT_EQ(Status().sector, 2);
    EXPECT_EQ(Count("go.sfx"), 1);
    DriverSetInputs(0, 1, 0, 0, 0);
    float t = 0, measured = -1, speed_at = 0;
    bool running = false;
    for (int i = 0; i < 40 * 62 && DeityCurrent()->GetLapCount() == 0; i++) {
      float z0 = FrontZ();
      world_->Tick();
      float z1 = FrontZ();
      // The clock starts at zero on the tick in which the front crosses the start gate, and later
      // ticks add one step each. The result is therefore within one tick of the true time.
      if (!running && z0 <= kStart && z1 > kStart)
        running = true, t = 0;
      else if (running)
        t += PHYS_TICK_S;
      // 711.1111 is 26.6667 squared, which is 60 mph at 4/9 m/s to the mile per hour.
      bool done = event == EV_ZEROTO60 ? car_->Speed() * car_->Speed() > 711.1111f
                                       : (z0 <= kStart + kQuarter && z1 > kStart + kQuarter);
      if (running && measured < 0 && done) measured = t, speed_at = car_->Speed();
    }
    ASSERT_EQ(DeityCurrent()->GetLapCount(), 1);
    const RaceRecord* lap = RecordGetLap(0, 1);
    ASSERT_TRUE(lap);
    EXPECT_NEAR(lap->time, measured, 0.02f);
    printf("event %d: %.3f s at %.1f m/s\n", event, lap->time, lap->speed);
    EXPECT_TRUE(RecordGetStage(0, 1, 1));
    CarStatus s = Status();
    EXPECT_EQ(s.lap, 1);
    EXPECT_NEAR(s.best_lap, measured, 0.02f);
    if (event == EV_ZEROTO60) {
      // The car's own figure: a rolling start of a few metres, so a little quicker.
      EXPECT_GT(lap->time, 3.0f);
      EXPECT_LT(lap->time, 9.0f);
    } else {
      // Wide limits that do not depend on the test's own clock, so a mistake shared by the clock
      // and the referee would still show.
      EXPECT_GT(lap->time, 11.0f);
      EXPECT_LT(lap->time, 17.0f);
      EXPECT_NEAR(lap->speed, speed_at, 0.5f);
    }
    TearDown();
  }
}

TEST_F(TestTrack, StoppingDistanceFromSixty) {
  Begin(EV_TOZERO);
  DriverSetInputs(0, 1, 0, 0, 0);
  // The car is taken past 60 mph (26.67 m/s) so that it falls through that speed while braking,
  // which is where the distance starts.
  for (int i = 0; i < 30 * 62 && car_->Speed() < 28.0f; i++) world_->Tick();
  ASSERT_GT(car_->Speed(), 27.0f);
  EXPECT_EQ(Status().sector, 1);  // armed
  DriverSetInputs(0, 0, 1, 0, 0);
  Point3D from{};
  bool braking = false;
  float measured = -1;
  for (int i = 0; i < 20 * 62 && DeityCurrent()->GetLapCount() == 0; i++) {
    world_->Tick();
    // The distance runs from the first tick at or below 60 mph to the first at or below 1 mph,
    // 0.4444 m/s by the same 4/9 factor.
    if (!braking && car_->Speed() <= 26.666664f) braking = true, from = car_->place.origin;
    if (braking && measured < 0 && car_->Speed() <= 0.4444444f) measured = pv::len(pv::sub(car_->place.origin, from));
  }
  ASSERT_EQ(DeityCurrent()->GetLapCount(), 1);
  const RaceRecord* lap = RecordGetLap(0, 1);
  ASSERT_TRUE(lap);
  // For this event the lap's time field holds metres, so it is compared with the distance
  // measured.
  EXPECT_NEAR(lap->time, measured, 0.05f);
  printf("60-0: %.2f m\n", lap->time);
  EXPECT_GT(lap->time, 25.0f);
  EXPECT_LT(lap->time, 60.0f);
  EXPECT_EQ(Status().sector, 0);
}

}  // namespace
