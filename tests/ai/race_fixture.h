// The fixture of the headless AI races: the generated car and track sets
// copied into the test's folder, the options, the harness's referee and the
// AI car maker installed, the random numbers seeded, the roster begun.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "ai_fixture.h"
#include "ai_race.h"
#include "test_services.h"
#include "useful/options.h"
#include "useful/random.h"

namespace aitest {

// The built circuits and their track numbers.
struct Circuit {
  const char* name;
  int number;
};
inline constexpr Circuit kCircuits[] = {{"dundas", 0}, {"kenyon", 1}, {"uptown", 2}, {"nfield", 3},
                                        {"hastings", 4}, {"heaven", 5}, {"limbo", 6}, {"bemidji", 7}};

// A race of `cars` cars over `laps` laps on a circuit, one way round; the
// rest of the settings at their defaults.
inline airace::Config ConfigFor(const Circuit& c, bool reversed, int cars, int laps) {
  airace::Config cfg;
  cfg.track = c.name;
  cfg.track_number = c.number;
  cfg.reversed = reversed;
  cfg.cars = cars;
  cfg.laps = laps;
  return cfg;
}

class RaceTest : public AIFixture {
 protected:
  void SetUp() override {
    AIFixture::SetUp();
    for (const char* f : {"options.def", "zorvo.car", "kestrel.car", "drivers.res"})
      Copy(f);
    for (const char* t : {"dundas", "kenyon", "uptown", "nfield", "hastings", "heaven", "limbo", "bemidji", "hell"})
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
    // The same race every run; ZORVO_AI_SEED=<n> runs another.
    RandomSeed(getenv("ZORVO_AI_SEED") ? atoi(getenv("ZORVO_AI_SEED")) : 1802, 9373);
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

}  // namespace aitest
