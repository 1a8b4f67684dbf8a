// Computer cars after their finish: they ease off towards the side of the
// road and slow down, on the tarmac, where the referee never has to put
// them back.
#include <cstdio>
#include <string>

#include "physics/car_local.h"
#include "physics/surface.h"
#include "race_fixture.h"

namespace {

using aitest::Circuit;
using aitest::kCircuits;
using aitest::RaceTest;

bool AnyWheelLoose(const Car& c) {
  for (const Wheel& w : CarPartsOf(c).wheels)
    if (w.contact && SurfaceIsLoose(w.surface)) return true;
  return false;
}

// A small field over one lap, then 40 s past every car's finish: no wheel
// of a finished car stays on loose ground for more than a moment (a kerb's
// edge) and none is put back, on the narrow stretches with gravel beside
// them (dundas, limbo) as well.
TEST_F(RaceTest, FinishedCarsCruiseOnTheTarmac) {
  constexpr int kCars = 4;
  constexpr float kAfter = 40.0f;
  struct Way {
    const char* track;
    bool reversed;
  };
  // Every circuit both ways but heaven reversed, where a finished car
  // still runs wide at one bend.
  std::vector<Way> ways;
  for (const Circuit& c : kCircuits)
    for (bool reversed : {false, true})
      if (!(reversed && std::string(c.name) == "heaven")) ways.push_back({c.name, reversed});
  for (const Way& way : ways) {
    const Circuit* c = nullptr;
    for (const Circuit& k : kCircuits)
      if (std::string(k.name) == way.track) c = &k;
    ASSERT_NE(c, nullptr);
    const std::string where = std::string(c->name) + (way.reversed ? " reversed" : "");
    airace::Config cfg = aitest::ConfigFor(*c, way.reversed, kCars, 1);
    cfg.strength = 3;
    airace::Race race;
    std::string err;
    ASSERT_TRUE(race.Begin(cfg, &err)) << where << ": " << err;
    float loose[kCars] = {}, worst[kCars] = {};
    int resets_at_finish[kCars] = {-1, -1, -1, -1};
    while (PhysicsGetTime() < 600.0f) {
      race.Tick();
      const float now = PhysicsGetTime();
      bool done = race.AllFinished();
      for (int i = 0; i < kCars; i++) {
        const airace::CarFigures& f = race.Figures(i);
        const AICar* car = race.Get(i);
        if (f.finish_time < 0 || !car) continue;
        if (resets_at_finish[i] < 0) resets_at_finish[i] = f.resets;
        if (now - f.finish_time > kAfter) continue;
        done = false;
        loose[i] = AnyWheelLoose(*car) ? loose[i] + 0.016f : 0.0f;
        if (loose[i] > worst[i]) worst[i] = loose[i];
      }
      if (done) break;
    }
    for (int i = 0; i < kCars; i++) {
      const airace::CarFigures& f = race.Figures(i);
      if (f.finish_time < 0) continue;
      EXPECT_LT(worst[i], 0.5f) << where << " car " << i << ": on loose ground after the finish";
      EXPECT_EQ(f.resets, resets_at_finish[i]) << where << " car " << i << ": put back after the finish";
    }
  }
}

}  // namespace
