// Computer drivers racing each other: a stronger car gridded behind a
// weaker one gets past within three laps on every circuit both ways round,
// and a full field of mixed strengths changes places without leaving a car
// off the track for long, ten laps on every circuit both ways (each race
// prints its row of the table); ZORVO_AI_PASS_TRACE=1 traces the two cars
// of the passing races, ZORVO_AI_OFF_TRACE=1 the seconds before a car of a
// field left the track for more than 5 s.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "ai/aicar_local.h"
#include "physics/physics.h"
#include "race_fixture.h"

namespace {

using aitest::RaceTest;

using aitest::Circuit;
using aitest::ConfigFor;
using aitest::kCircuits;

// The order of the race: car numbers by progress, the leader first.
std::vector<int> Order(int cars) {
  std::vector<int> o((size_t)cars);
  std::iota(o.begin(), o.end(), 0);
  const airace::Referee* r = airace::CurrentReferee();
  std::stable_sort(o.begin(), o.end(), [&](int a, int b) {
    const airace::CarFigures &fa = r->figures[a], &fb = r->figures[b];
    if (fa.finish_time >= 0 || fb.finish_time >= 0) {
      if (fb.finish_time < 0) return true;
      if (fa.finish_time < 0) return false;
      return fa.finish_time < fb.finish_time;
    }
    return r->Progress(a) > r->Progress(b);
  });
  return o;
}

// Pairs of cars whose order turned between two looks at the race.
int Swaps(const std::vector<int>& before, const std::vector<int>& after) {
  std::vector<int> at(before.size());
  for (size_t i = 0; i < after.size(); i++) at[(size_t)after[i]] = (int)i;
  int n = 0;
  for (size_t i = 0; i < before.size(); i++)
    for (size_t j = i + 1; j < before.size(); j++) n += at[(size_t)before[i]] > at[(size_t)before[j]];
  return n;
}

struct RaceResult {
  int finished = 0, overtakes = 0, contacts = 0, long_off = 0;
  float max_off = 0;
  std::vector<float> car_off;  // s: each car's longest time off the track
  float first_pass = -1;       // s: the first time car 1 led car 0
};

// What ZORVO_AI_OFF_TRACE=1 prints of a car that stays off the track for
// more than 5 s: its last 5 s before it left the track, every 8 ticks.
struct OffTrace {
  struct Sample {
    float t, sp, target, line_sp, line_off, off, half, slip, steer, th, br;
    int seg;
    uint32_t labels;
  };
  std::vector<Sample> ring, before;
  bool told = false;
  void Look(int car, AICar* c, bool off, float off_time) {
    if (!c) return;
    const ILine* l = c->Line();
    ILPos p = l ? l->GetPosition() : ILPos{-1, 0};
    float slip = pv::dot(c->velocity, c->geo.right);
    ring.push_back(Sample{PhysicsGetTime(), c->Speed(), c->TargetSpeed(), p.seg >= 0 ? l->Seg(p.seg).speed : 0,
                          AICarAccess::LineOffset(*c), c->geo.offset, c->geo.half_width, slip, c->steer, c->throttle,
                          c->brake, p.seg, c->Labels()});
    if (ring.size() > 40) ring.erase(ring.begin());
    if (!off) {
      before = ring;
      told = false;
    } else if (off_time > 5.0f && !told) {
      told = true;
      printf("car %d (speed factor %.3f) off the track for 5 s at %.1f s, before it left:\n", car,
             c->Record().speed_factor, PhysicsGetTime());
      for (const Sample& s : before)
        printf(
            "  t %6.1f seg %4d sp %5.1f tgt %5.1f line %5.1f loff %5.1f off %5.1f/%4.1f slip %5.1f st %5.2f th %.2f "
            "br %.2f lab %08x\n",
            s.t, s.seg, s.sp, s.target, s.line_sp, s.line_off, s.off, s.half, s.slip, s.steer, s.th, s.br, s.labels);
      printf("  and off the track:\n");
      for (size_t i = 0; i < ring.size(); i += 4) {
        const Sample& s = ring[i];
        printf(
            "  t %6.1f seg %4d sp %5.1f tgt %5.1f line %5.1f loff %5.1f off %5.1f/%4.1f slip %5.1f st %5.2f th %.2f "
            "br %.2f lab %08x\n",
            s.t, s.seg, s.sp, s.target, s.line_sp, s.line_off, s.off, s.half, s.slip, s.steer, s.th, s.br, s.labels);
      }
    }
  }
};

// Runs a race to its end, looking at the order every second.
RaceResult RunRace(airace::Race& race, const airace::Config& cfg) {
  RaceResult res;
  std::vector<int> last = Order(cfg.cars);
  int ticks = 0;
  const bool off_trace = getenv("ZORVO_AI_OFF_TRACE") != nullptr;
  std::vector<OffTrace> traces((size_t)cfg.cars);
  while (PhysicsGetTime() < 300.0f * (float)cfg.laps && !race.AllFinished()) {
    race.Tick();
    if (off_trace && ticks % 8 == 0) {
      for (int i = 0; i < cfg.cars; i++) {
        const airace::CarFigures& f = race.Figures(i);
        traces[(size_t)i].Look(i, race.Get(i), f.off_track > 0, f.off_track);
      }
    }
    if (getenv("ZORVO_AI_PASS_TRACE") && cfg.cars == 2 && ticks % 16 == 0) {
      AICar* a = race.Get(0);
      AICar* b = race.Get(1);
      printf("t %6.1f gap %6.1f m sp %5.1f %5.1f off %5.1f %5.1f st %5.2f th %.2f br %.2f lab %08x\n", PhysicsGetTime(),
             (airace::CurrentReferee()->Progress(0) - airace::CurrentReferee()->Progress(1)) *
                 a->CenterLine()->TotalLength(),
             a->Speed(), b->Speed(), AICarAccess::LineOffset(*a), AICarAccess::LineOffset(*b), b->steer, b->throttle,
             b->brake, b->Labels());
    }
    if (++ticks % 62 != 0) continue;
    std::vector<int> now = Order(cfg.cars);
    res.overtakes += Swaps(last, now);
    last = now;
    if (res.first_pass < 0 && cfg.cars > 1 && now[0] == 1 && airace::CurrentReferee()->Progress(1) > 0)
      res.first_pass = PhysicsGetTime();
  }
  for (int i = 0; i < cfg.cars; i++) {
    const airace::CarFigures& f = race.Figures(i);
    res.finished += f.finish_time >= 0;
    res.contacts += f.contacts;
    res.max_off = std::max(res.max_off, f.max_off_track);
    res.car_off.push_back(f.max_off_track);
    res.long_off += f.max_off_track > 5.0f;
  }
  return res;
}

// A strong car (strength 7) gridded right behind a weak one (strength 0)
// leads it within three laps.
class Passing : public RaceTest, public ::testing::WithParamInterface<std::tuple<Circuit, bool>> {};

TEST_P(Passing, StrongerCarGetsPastTheWeakerOneAhead) {
  const Circuit& c = std::get<0>(GetParam());
  const bool reversed = std::get<1>(GetParam());
  airace::Config cfg = ConfigFor(c, reversed, 2, 3);
  const int strengths[2] = {0, 7}, grid[2] = {0, 2};
  cfg.strengths = strengths;
  cfg.grid = grid;
  airace::Race race;
  std::string err;
  ASSERT_TRUE(race.Begin(cfg, &err)) << err;
  RaceResult r = RunRace(race, cfg);
  const airace::CarFigures &weak = race.Figures(0), &strong = race.Figures(1);
  printf("%-9s %-8s strong car led from %.1f s, finished %.1f (weak %.1f), contacts %d, off track %.1f s\n", c.name,
         reversed ? "reversed" : "forward", r.first_pass, strong.finish_time, weak.finish_time, r.contacts, r.max_off);
  EXPECT_GE(strong.finish_time, 0.0f) << c.name;
  EXPECT_TRUE(weak.finish_time < 0 || strong.finish_time < weak.finish_time)
      << c.name << " the strong car stayed behind";
  EXPECT_GE(r.first_pass, 0.0f) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Circuits, Passing, ::testing::Combine(::testing::ValuesIn(kCircuits), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Circuit, bool>>& i) {
                           return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "_reversed" : "");
                         });

// The mixed field: strengths 0 to 7 twice over, gridded weakest first.
RaceResult MixedRace(const Circuit& c, bool reversed, int laps) {
  airace::Config cfg = ConfigFor(c, reversed, 16, laps);
  static const int strengths[16] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
  cfg.strengths = strengths;
  airace::Race race;
  std::string err;
  if (!race.Begin(cfg, &err)) {
    ADD_FAILURE() << c.name << ": " << err;
    return {};
  }
  return RunRace(race, cfg);
}

void PrintRace(const Circuit& c, bool reversed, const RaceResult& r) {
  printf("| %-8s | %-8s | %2d/16 | %4d | %4d | %d | %4.1f |", c.name, reversed ? "reversed" : "forward", r.finished,
         r.overtakes, r.contacts, r.long_off, r.max_off);
  for (float o : r.car_off) printf(" %.1f", o);
  printf(" |\n");
}

// The longest a car of a racing field may stay off the track (s), and how
// many of the sixteen may be off for more than 5 s at least once.
constexpr float kMaxOffTrack = 5.0f;
constexpr int kMaxCarsLongOff = 0;

// Three laps of the mixed field on the shortest circuit.
TEST_F(RaceTest, MixedFieldRacesOnBemidji) {
  RaceResult r = MixedRace(kCircuits[7], false, 3);
  PrintRace(kCircuits[7], false, r);
  EXPECT_GE(r.finished, 15);
  EXPECT_GT(r.overtakes, 0);
  EXPECT_EQ(r.long_off, 0);
}

// Ten laps of the mixed field on every circuit both ways: the field
// finishes and changes places, and no car stays off the track for long.
// The row of the table (position changes, contacts, cars off for more than
// 5 s, the longest time off and each car's) is printed.
class MixedField : public RaceTest, public ::testing::WithParamInterface<std::tuple<Circuit, bool>> {};

TEST_P(MixedField, TenLapsWithoutACarLeftOffTheTrack) {
  const Circuit& c = std::get<0>(GetParam());
  const bool reversed = std::get<1>(GetParam());
  printf(
      "| track | direction | finished | position changes | car contacts | cars off > 5 s | longest off s | "
      "each car's longest off s |\n");
  RaceResult r = MixedRace(c, reversed, 10);
  PrintRace(c, reversed, r);
  EXPECT_GE(r.finished, 15) << c.name;
  EXPECT_GT(r.overtakes, 0) << c.name;
  EXPECT_LT(r.max_off, kMaxOffTrack) << c.name << (reversed ? " reversed" : "");
  EXPECT_LE(r.long_off, kMaxCarsLongOff) << c.name << (reversed ? " reversed" : "");
}

INSTANTIATE_TEST_SUITE_P(Circuits, MixedField, ::testing::Combine(::testing::ValuesIn(kCircuits), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Circuit, bool>>& i) {
                           return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "_reversed" : "");
                         });

}  // namespace
