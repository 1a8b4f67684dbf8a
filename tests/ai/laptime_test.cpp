// The roster's per-track lap times against the drivers' measured pace: each
// driver alone on the circuit, from the grid, its best flying lap. The career qualifies
// its computer drivers on these times, so the grid they give must be the
// order the drivers really lap in. `racetable laps <level>` prints the
// "laps" lines of data/ai/laptimes.txt for that level (every circuit, both
// ways); they are taken again whenever the way the cars drive changes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/drivers_local.h"
#include "physics/physics.h"
#include "race_fixture.h"

namespace {

using aitest::RaceTest;

using airace::Lap;
using airace::OwnPace;
using aitest::Circuit;
using aitest::kCircuits;

float RosterTime(int level, int driver, int ai_track) {
  const AIDriverRecord* r = AIDriverGet(level, driver);
  return r ? r->track[ai_track].lap_time : -1.0f;
}

// The circuits the order is checked on: each kind of lap, both ways round.
struct Sample {
  Circuit circuit;
  bool reversed;
};
const Sample kSamples[] = {
    {{"dundas", 0}, false}, {{"kenyon", 1}, true}, {{"limbo", 6}, false}, {{"bemidji", 7}, true}};

// Measured again (the random draws of the drivers' moods differ from the
// run that took the times, and a driver's best lap moves by up to about
// 2.5% with them): each driver laps within 4% of its time, drivers more than
// 4% apart lap in the order of their times, and the fastest driver's
// qualifying time is faster than a standing lap 5% slower than the fastest
// standing lap measured, so such a lap never takes pole.
TEST_F(RaceTest, CareerDriversLapInTheOrderOfTheirTimes) {
  for (int level : {3, 5})  // the first and third career classes
    for (const Sample& s : kSamples) {
      const int entry = s.circuit.number + (s.reversed ? 8 : 0);
      const std::string where =
          std::string(AIStrengthName(level)) + " " + s.circuit.name + (s.reversed ? " reversed" : " forward");
      float data[7], flying[7], fastest_standing = 1e9f, fastest_qualifying = 1e9f;
      for (int d = 0; d < 7; d++) data[d] = RosterTime(level, d, entry);
      OwnPace own(level);
      for (int d = 6; d >= 0; d--) {
        Lap l;
        std::string err;
        ASSERT_TRUE(airace::MeasureLap(s.circuit, s.reversed, level, d, &l, &err)) << where << ": " << err;
        flying[d] = l.flying;
        ASSERT_GT(l.flying, 0.0f) << where << " driver " << d << " did not finish";
        EXPECT_NEAR(l.flying, data[d], 0.04f * data[d]) << where << " driver " << d;
        fastest_standing = std::min(fastest_standing, l.first);
        // As the career qualifies them: a driver without a time gets 300 s.
        const float q = data[d] > 0.0f ? data[d] + AIGetFirstLapAdd(entry) : 300.0f;
        fastest_qualifying = std::min(fastest_qualifying, q);
      }
      for (int a = 0; a < 7; a++)
        for (int b = 0; b < 7; b++)
          if (data[a] < data[b] * 0.96f) {
            EXPECT_LT(flying[a], flying[b]) << where << ": driver " << a << " (" << data[a] << " s) before driver " << b
                                            << " (" << data[b] << " s)";
          }
      EXPECT_LT(fastest_qualifying * 1.01f, 1.05f * fastest_standing) << where;
    }
}

}  // namespace
