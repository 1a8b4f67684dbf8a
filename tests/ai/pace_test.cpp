// Pace of the computer drivers on the built circuits: the strongest level
// laps within 5% of the time its racing line's target speeds imply, both
// ways round. Every race also prints its "expect" and "order" lines:
// pace_expect.inc and pace_order.inc are those lines as they stood when last
// taken (`racetable pace` prints the whole table and traces single cars).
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

using airace::RaceFigures;
using aitest::Circuit;
using aitest::kCircuits;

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
      std::string err;
      ASSERT_TRUE(airace::RunRace(c, reversed, levels[k], 16, 3, &r[k], &err)) << c.name << ": " << err;
      airace::PrintPaceRow(c.name, reversed, levels[k], r[k]);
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

}  // namespace
