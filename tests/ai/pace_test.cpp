// Pace of the computer drivers on the built circuits: the strongest level
// laps within 5% of the time its racing line's target speeds imply, both
// ways round. ZORVO_AI_PACE_TABLE=1 prints the whole table (every circuit,
// both ways, strengths 0, 3 and 7; ZORVO_AI_TRACK=<track> for one circuit);
// ZORVO_AI_TRACE=<track> traces one car; ZORVO_AI_CARS=1 prints every car's
// figures and ZORVO_AI_WATCH=<car> traces that car of each race. Every race
// also prints its "expect" and "order" lines: pace_expect.inc and
// pace_order.inc are those lines as they stood when last taken.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "physics/physics.h"
#include "race_fixture.h"

namespace {

using aitest::RaceTest;
using namespace pv;

using aitest::Circuit;
using aitest::kCircuits;

struct RaceFigures {
  int finished = 0, cars = 0;
  float best = 0, ideal = 0, mean = 0;
  float max_stopped = 0, max_airborne = 0;
  int resets = 0, contacts = 0, wall_hits = 0;
  std::vector<int> order;  // car numbers by finish time, those that did not finish left out
};

// What each race of the pace test gave when its figures were last taken. A
// change that only makes the tick faster keeps them; one that changes how
// the cars drive moves them, and whoever makes it takes them again from the
// "expect" lines the pace test prints.
struct PaceRow {
  const char* track;
  bool reversed;
  int strength;
  float best, mean;  // s
  int finished, resets;
};
const PaceRow kPace[] = {
#include "pace_expect.inc"
};

// Within float noise: a few hundredths of a second on laps of a minute or
// more, the same count of finishers, and about the same resets.
constexpr float kLapSlack = 0.05f;
constexpr int kResetSlack = 1;

const PaceRow* ExpectedPace(const char* track, bool reversed, int strength) {
  for (const PaceRow& r : kPace)
    if (strcmp(r.track, track) == 0 && r.reversed == reversed && r.strength == strength) return &r;
  return nullptr;
}

// The finish order of one race (16 cars, 3 laps, fixed seed) as it was taken.
struct OrderRow {
  const char* track;
  bool reversed;
  int strength;
  std::vector<int> order;
};
const OrderRow kOrders[] = {
#include "pace_order.inc"
};

RaceFigures RunRace(const Circuit& c, bool reversed, int strength, int cars, int laps) {
  RaceFigures r;
  airace::Config cfg = aitest::ConfigFor(c, reversed, cars, laps);
  cfg.strength = strength;
  airace::Race race;
  std::string err;
  if (!race.Begin(cfg, &err)) {
    ADD_FAILURE() << c.name << ": " << err;
    return r;
  }
  const char* watch = getenv("ZORVO_AI_WATCH");
  while (PhysicsGetTime() < 300.0f * (float)laps && !race.AllFinished()) {
    race.Tick();
    AICar* a = watch ? race.Get(atoi(watch)) : nullptr;
    if (a && (PhysicsGetTickCount() % 62 == 0 || (a->Resets() >= 4 && PhysicsGetTickCount() % 8 == 0))) {
      ILPos p = a->Line()->GetPosition();
      printf("t %.1f pos %.1f %.1f %.1f seg %d sp %.1f tgt %.1f st %.2f th %.2f br %.2f lab %06x resets %d stuck %d%d%d%d contact %d%d%d%d walls %d\n",
             PhysicsGetTime(), a->place.origin.x, a->place.origin.y, a->place.origin.z, p.seg, a->Speed(),
             a->TargetSpeed(), a->steer, a->throttle, a->brake, a->Labels(), a->Resets(), a->wheels[0].stuck,
             a->wheels[1].stuck, a->wheels[2].stuck, a->wheels[3].stuck, a->wheels[0].contact, a->wheels[1].contact,
             a->wheels[2].contact, a->wheels[3].contact, a->WallContacts());
    }
  }
  r.cars = cars;
  r.ideal = race.Get(0)->IdealLapTime();
  int n = 0;
  for (int i = 0; i < cars; i++) {
    const airace::CarFigures& f = race.Figures(i);
    if (f.finish_time >= 0) r.finished++;
    if (f.best_lap > 0 && (r.best == 0 || f.best_lap < r.best)) r.best = f.best_lap;
    if (f.laps > 0) {
      r.mean += f.total_lap / (float)f.laps;
      n++;
    }
    r.max_stopped = std::max(r.max_stopped, f.max_stopped);
    r.max_airborne = std::max(r.max_airborne, f.max_airborne);
    r.resets += f.resets;
    if (getenv("ZORVO_AI_CARS"))
      printf("  car %2d laps %d best %.1f resets %d finish %.1f stopped %.1f\n", i, f.laps, f.best_lap, f.resets,
             f.finish_time, f.max_stopped);
    r.contacts += f.contacts;
    r.wall_hits += f.wall_hits;
  }
  r.mean = n ? r.mean / (float)n : 0;
  for (int i = 0; i < cars; i++)
    if (race.Figures(i).finish_time >= 0) r.order.push_back(i);
  std::stable_sort(r.order.begin(), r.order.end(),
                   [&](int a, int b) { return race.Figures(a).finish_time < race.Figures(b).finish_time; });
  return r;
}

void PrintRow(const char* track, bool reversed, int strength, const RaceFigures& r) {
  printf("| %-8s | %-8s | %d | %6.1f | %6.1f | %5.3f | %6.1f | %2d/%2d | %4.1f | %4.1f | %4d | %5d | %5d |\n", track,
         reversed ? "reversed" : "forward", strength, r.best, r.ideal, r.ideal > 0 ? r.best / r.ideal : 0.0f, r.mean,
         r.finished, r.cars, r.max_stopped, r.max_airborne, r.resets, r.contacts, r.wall_hits);
  // The lines of pace_expect.inc and pace_order.inc.
  printf("expect {\"%s\", %s, %d, %.2ff, %.2ff, %d, %d},\n", track, reversed ? "true" : "false", strength, r.best,
         r.mean, r.finished, r.resets);
  printf("order {\"%s\", %s, %d, {", track, reversed ? "true" : "false", strength);
  for (size_t i = 0; i < r.order.size(); i++) printf("%s%d", i ? ", " : "", r.order[i]);
  printf("}},\n");
}

// The race kept its figures of the table and, where the table has one, its
// finish order.
void ExpectKept(const char* track, bool reversed, int strength, const RaceFigures& r) {
  const char* way = reversed ? " reversed" : " forward";
  const PaceRow* e = ExpectedPace(track, reversed, strength);
  if (!e) {
    ADD_FAILURE() << track << way << " strength " << strength << ": no expected figures";
    return;
  }
  EXPECT_NEAR(r.best, e->best, kLapSlack) << track << way << " strength " << strength << " best lap";
  EXPECT_NEAR(r.mean, e->mean, kLapSlack) << track << way << " strength " << strength << " mean lap";
  EXPECT_EQ(r.finished, e->finished) << track << way << " strength " << strength << " cars finished";
  EXPECT_NEAR(r.resets, e->resets, kResetSlack) << track << way << " strength " << strength << " resets";
  for (const OrderRow& o : kOrders) {
    if (strcmp(o.track, track) == 0 && o.reversed == reversed && o.strength == strength) {
      EXPECT_EQ(r.order, o.order) << track << way << " strength " << strength << " finish order";
    }
  }
}

// A circuit both ways round at strengths 0, 3 and 7: a full field finishes
// three laps with no car stuck for 10 s or off the ground for 5 s, the
// strongest level's best lap is within 5% of the lap its racing line's
// target speeds imply, and the stronger levels lap faster. Each race keeps
// the figures of the table above.
class StrongestPace : public RaceTest, public ::testing::WithParamInterface<std::tuple<Circuit, bool>> {};

TEST_P(StrongestPace, FullFieldLapsNearTheIdealLine) {
  const Circuit& c = std::get<0>(GetParam());
  const bool reversed = std::get<1>(GetParam());
  {
    const char* way = reversed ? " reversed" : " forward";
    RaceFigures r[3];
    const int levels[3] = {0, 3, 7};
    for (int k = 0; k < 3; k++) {
      r[k] = RunRace(c, reversed, levels[k], 16, 3);
      PrintRow(c.name, reversed, levels[k], r[k]);
      ExpectKept(c.name, reversed, levels[k], r[k]);
      EXPECT_GE(r[k].finished, 15) << c.name << way << " strength " << levels[k];
      EXPECT_LT(r[k].max_stopped, 10.0f) << c.name << way << " strength " << levels[k];
      EXPECT_LT(r[k].max_airborne, 5.0f) << c.name << way << " strength " << levels[k];
    }
    ASSERT_GT(r[2].ideal, 0.0f) << c.name << way;
    EXPECT_GT(r[2].best, 0.0f) << c.name << way;
    EXPECT_LE(r[2].best, 1.05f * r[2].ideal) << c.name << way;
    EXPECT_GT(r[0].best, r[1].best) << c.name << way;
    EXPECT_GT(r[1].best, r[2].best) << c.name << way;
    EXPECT_GT(r[0].mean, r[2].mean) << c.name << way;
  }
}

INSTANTIATE_TEST_SUITE_P(Circuits, StrongestPace, ::testing::Combine(::testing::ValuesIn(kCircuits), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Circuit, bool>>& i) {
                           return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "_reversed" : "");
                         });

// One car alone, traced every half second.
TEST_F(RaceTest, TraceOneCar) {
  const char* track = getenv("ZORVO_AI_TRACE");
  if (!track) GTEST_SKIP() << "ZORVO_AI_TRACE=<track> traces one car";
  const char* rev = getenv("ZORVO_AI_REVERSED");
  const char* str = getenv("ZORVO_AI_STRENGTH");
  for (const Circuit& c : kCircuits) {
    if (strcmp(c.name, track) != 0) continue;
    airace::Config cfg = aitest::ConfigFor(c, rev && *rev == '1', 1, 2);
    cfg.strength = str ? atoi(str) : 7;
    airace::Race race;
    std::string err;
    ASSERT_TRUE(race.Begin(cfg, &err)) << err;
    AICar* car = race.Get(0);
    for (int i = 0; i < 62 * 400 && !race.AllFinished(); i++) {
      race.Tick();
      if (i % 31 != 0) continue;
      const ILine* l = car->Line();
      ILPos p = l->GetPosition();
      const ILSegRecord& s = l->Seg(p.seg < 0 ? 0 : p.seg);
      printf("t %5.1f seg %3d sp %5.1f tgt %5.1f line %5.1f brk %6.1f lift %6.1f bend %.4f st %5.2f th %.2f br %.2f "
             "g %d lab %06x surf %d%d%d%d lap %d slip %5.1f\n",
             PhysicsGetTime(), p.seg, car->Speed(), car->TargetSpeed(), s.speed, s.brake_distance, s.lift_distance,
             s.bend, car->steer, car->throttle, car->brake, car->gear_engaged, car->Labels(), car->wheels[0].surface,
             car->wheels[1].surface, car->wheels[2].surface, car->wheels[3].surface, race.Figures(0).laps,
             57.3f * atan2f(dot(car->velocity, row(car->place, 0)), dot(car->velocity, row(car->place, 2))));
    }
    const airace::CarFigures& f = race.Figures(0);
    printf("laps %d best %.1f ideal %.1f resets %d\n", f.laps, f.best_lap, car->IdealLapTime(), f.resets);
  }
}

// The whole table: every circuit both ways at three strengths, a full field.
TEST_F(RaceTest, PaceTable) {
  if (!getenv("ZORVO_AI_PACE_TABLE")) GTEST_SKIP() << "ZORVO_AI_PACE_TABLE=1 prints the table";
  printf("| track | direction | strength | best lap | ideal lap | ratio | mean lap | finished | max stopped s | "
         "max airborne s | resets | car contacts | wall hits |\n");
  const char* only = getenv("ZORVO_AI_TRACK");
  for (const Circuit& c : kCircuits)
    for (bool reversed : {false, true})
      for (int strength : {0, 3, 7})
        if (!only || strcmp(only, c.name) == 0) PrintRow(c.name, reversed, strength, RunRace(c, reversed, strength, 16, 3));
}

}  // namespace
