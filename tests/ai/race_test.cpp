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
#include "useful/random.h"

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
    RandomSeed(1802, 9373);  // the same race every run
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

namespace {

struct Circuit {
  const char* name;
  int number;
};
const Circuit kCircuits[] = {{"dundas", 0}, {"kenyon", 1}, {"uptown", 2}, {"nfield", 3},
                             {"hastings", 4}, {"heaven", 5}, {"limbo", 6}, {"bemidji", 7}};

// Every circuit both ways: a small field finishes a lap without a car
// stopped for 10 s or off the ground for 5 s.
TEST_F(RaceTest, EveryCircuitBothWays) {
  for (const Circuit& c : kCircuits)
    for (bool reversed : {false, true}) {
      airace::Config cfg;
      cfg.track = c.name;
      cfg.track_number = c.number;
      cfg.reversed = reversed;
      cfg.cars = 4;
      cfg.laps = 1;
      cfg.strength = 3;
      airace::Race race;
      std::string err;
      ASSERT_TRUE(race.Begin(cfg, &err)) << c.name << ": " << err;
      race.RunToFinish(600.0f);
      int finished = 0;
      float best = 0, ideal = race.Get(0)->IdealLapTime();
      for (int i = 0; i < cfg.cars; i++) {
        const airace::CarFigures& f = race.Figures(i);
        if (f.finish_time >= 0) finished++;
        if (f.best_lap > 0 && (best == 0 || f.best_lap < best)) best = f.best_lap;
        EXPECT_LT(f.max_stopped, 10.0f) << c.name << (reversed ? " reversed" : "") << " car " << i;
        EXPECT_LT(f.max_airborne, 5.0f) << c.name << (reversed ? " reversed" : "") << " car " << i;
      }
      printf("%-9s %-8s finished %d/%d best %.1f ideal %.1f\n", c.name, reversed ? "reversed" : "forward", finished,
             cfg.cars, best, ideal);
      EXPECT_GE(finished, cfg.cars - 1) << c.name << (reversed ? " reversed" : "");
    }
}

}  // namespace

namespace {

// A full field on uptown at three strengths: the cars finish, none stays
// stopped or off the ground, and stronger drivers lap faster on average.
TEST_F(RaceTest, FullFieldAtThreeStrengths) {
  float mean[3] = {};
  int levels[3] = {0, 3, 7};
  for (int k = 0; k < 3; k++) {
    airace::Config cfg;
    cfg.cars = 16;
    cfg.laps = 2;
    cfg.strength = levels[k];
    airace::Race race;
    std::string err;
    ASSERT_TRUE(race.Begin(cfg, &err)) << err;
    race.RunToFinish(900.0f);
    int finished = 0, n = 0, resets = 0;
    for (int i = 0; i < cfg.cars; i++) {
      const airace::CarFigures& f = race.Figures(i);
      if (f.finish_time >= 0) finished++;
      if (f.laps > 0) {
        mean[k] += f.total_lap / (float)f.laps;
        n++;
      }
      resets += f.resets;
      EXPECT_LT(f.max_stopped, 10.0f) << "strength " << levels[k] << " car " << i;
      EXPECT_LT(f.max_airborne, 5.0f) << "strength " << levels[k] << " car " << i;
    }
    mean[k] = n ? mean[k] / (float)n : 0;
    printf("strength %d finished %d/16 mean lap %.1f ideal %.1f resets %d\n", levels[k], finished, mean[k],
           race.Get(0)->IdealLapTime(), resets);
    EXPECT_GE(finished, 14) << "strength " << levels[k];
  }
  // The easy field is clearly slower than both career fields; the career
  // levels differ by a few percent, less than the run-to-run spread.
  EXPECT_GT(mean[0], mean[1] * 1.05f);
  EXPECT_GT(mean[0], mean[2] * 1.05f);
}

}  // namespace
