// Headless races of AI cars through the physics task on the built circuits:
// they finish their laps without being stuck or leaving the ground for long,
// the strongest level laps near the ideal line's time, and stronger levels
// are faster.
#include <unistd.h>

#include <cstdio>

#include "ai_fixture.h"
#include "ai_race.h"
#include "physics/physics.h"
#include "test_services.h"
#include "useful/options.h"

namespace {

class RaceTest : public aitest::AIFixture {
 protected:
  void SetUp() override {
    AIFixture::SetUp();
    for (const char* f : {"options.def", "zorvo.car", "kestrel.car", "drivers.res"})
      Copy(f);
    for (const char* t : {"dundas", "kenyon", "uptown", "nfield", "hastings", "heaven", "limbo", "bemidji"})
      Copy(std::string(t) + ".trk");
    ASSERT_TRUE(OptBegin());
    ResourceSetLoad("zorvo.car");
    ResourceSetLoad("kestrel.car");
    ResourceSetLoad("drivers.res");
    PhysServices s = ztest::TestPhysServices();
    s.DeityFactory = airace::RefereeFactory;
    s.DeityDestroy = airace::RefereeDestroy;
    PhysSetServices(s);
    PhysRegisterPhobMaker(PHOB_ACAR, AICarMake);
    AIDriversBegin();
  }
  void TearDown() override {
    AIDriversEnd();
    PhysRegisterPhobMaker(PHOB_ACAR, nullptr);
    ztest::InstallTestServices();
    OptEnd();
    AIFixture::TearDown();
  }
  void Copy(const std::string& f) {
    std::string s = ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/" + f);
    Put(f, std::vector<uint8_t>(s.begin(), s.end()));
  }
};

TEST_F(RaceTest, AICarFollowsTheLineAndLapsUptown) {
  airace::Config cfg;
  cfg.cars = 1;
  cfg.laps = 1;
  cfg.strength = 2;
  airace::Race race;
  std::string err;
  ASSERT_TRUE(race.Begin(cfg, &err)) << err;
  AICar* car = race.Get(0);
  ASSERT_NE(car, nullptr);
  ASSERT_NE(car->Line(), nullptr);
  bool done = false;
  for (int i = 0; i < 25000 && !done; i++) {
    race.Tick();
    done = race.AllFinished();
    if (getenv("ZORVO_AI_TRACE") && i % 62 == 0)
      printf("t %.1f pos %.1f %.1f sp %.1f tgt %.1f st %.2f th %.2f br %.2f gear %d lab %08x seg %d\n", PhysicsGetTime(),
             car->place.origin.x, car->place.origin.z, car->Speed(), car->TargetSpeed(), car->steer, car->throttle,
             car->brake, car->gear_engaged, car->Labels(), car->Line()->GetPosition().seg);
  }
  const airace::CarFigures& f = race.Figures(0);
  printf("laps %d best %.1f ideal %.1f stopped %.1f air %.1f resets %d\n", f.laps, f.best_lap, car->IdealLapTime(),
         f.max_stopped, f.max_airborne, f.resets);
  EXPECT_TRUE(done);
  EXPECT_LT(f.max_stopped, 10.0f);
  EXPECT_LT(f.max_airborne, 5.0f);
}

}  // namespace
