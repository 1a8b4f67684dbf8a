// The roster's per-track lap times against the drivers' measured pace: each
// driver alone on the circuit, from the grid, its best flying lap. The career qualifies
// its computer drivers on these times, so the grid they give must be the
// order the drivers really lap in. ZORVO_AI_LAP_TABLE=<level> prints the
// "laps" lines of data/ai/laptimes.txt for that level (every circuit, both
// ways); they are taken again whenever the way the cars drive changes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "physics/physics.h"
#include "race_fixture.h"

namespace {

using aitest::RaceTest;

using aitest::Circuit;
using aitest::kCircuits;

struct Lap {
  float first = 0;   // from the grid: the standing start included
  float flying = 0;  // the best of the next eight laps
};

// One driver alone on the circuit for nine laps: its qualifying pace is its
// best flying lap, which a spin or a slow corner on one lap does not spoil.
Lap Measure(const Circuit& c, bool reversed, int level, int driver) {
  constexpr int kLaps = 9;
  airace::Config cfg = aitest::ConfigFor(c, reversed, 1, kLaps);
  cfg.strength = level;
  cfg.first_driver = driver;
  cfg.start_delay = 0.0f;
  airace::Race race;
  std::string err;
  Lap lap;
  if (!race.Begin(cfg, &err)) {
    ADD_FAILURE() << c.name << ": " << err;
    return lap;
  }
  float ends[kLaps] = {};
  while (PhysicsGetTime() < 300.0f * kLaps && !race.AllFinished()) {
    race.Tick();
    int n = race.Figures(0).laps;
    if (n >= 1 && n <= kLaps && ends[n - 1] == 0) ends[n - 1] = PhysicsGetTime();
  }
  lap.first = ends[0];
  for (int i = 1; i < kLaps; i++)
    if (ends[i] > 0 && (lap.flying == 0 || ends[i] - ends[i - 1] < lap.flying)) lap.flying = ends[i] - ends[i - 1];
  return lap;
}

float RosterTime(int level, int driver, int ai_track) {
  const AIDriverRecord* r = AIDriverGet(level, driver);
  return r ? r->track[ai_track].lap_time : -1.0f;
}

// While it lives, the level's drivers drive at their own pace: their lap
// times are taken out (the ideal line's own time is their target).
class OwnPace {
 public:
  explicit OwnPace(int level) : level_(level) {
    for (int d = 0; d < AIDriverCount(level); d++)
      for (int t = 0; t < AI_TRACK_ENTRIES; t++) {
        AITrackEntry& e = Entry(d, t);
        kept_.push_back(e.lap_time);
        e.lap_time = -1.0f;
      }
  }
  ~OwnPace() {
    size_t i = 0;
    for (int d = 0; d < AIDriverCount(level_); d++)
      for (int t = 0; t < AI_TRACK_ENTRIES; t++) Entry(d, t).lap_time = kept_[i++];
  }

 private:
  AITrackEntry& Entry(int d, int t) { return const_cast<AIDriverRecord*>(AIDriverGet(level_, d))->track[t]; }
  int level_;
  std::vector<float> kept_;
};

// The circuits the order is checked on: each kind of lap, both ways round.
struct Sample {
  Circuit circuit;
  bool reversed;
};
const Sample kSamples[] = {{{"dundas", 0}, false}, {{"kenyon", 1}, true}, {{"limbo", 6}, false}, {{"bemidji", 7}, true}};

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
        Lap l = Measure(s.circuit, s.reversed, level, d);
        flying[d] = l.flying;
        ASSERT_GT(l.flying, 0.0f) << where << " driver " << d << " did not finish";
        EXPECT_NEAR(l.flying, data[d], 0.04f * data[d]) << where << " driver " << d;
        fastest_standing = std::min(fastest_standing, l.first);
        // As the career qualifies them: a driver without a time gets 300 s.
        const float q = data[d] > 0.0f ? data[d] + AIGetTrackParams(entry).first_lap_add : 300.0f;
        fastest_qualifying = std::min(fastest_qualifying, q);
      }
      for (int a = 0; a < 7; a++)
        for (int b = 0; b < 7; b++)
          if (data[a] < data[b] * 0.96f)
            EXPECT_LT(flying[a], flying[b]) << where << ": driver " << a << " (" << data[a] << " s) before driver "
                                            << b << " (" << data[b] << " s)";
      EXPECT_LT(fastest_qualifying * 1.01f, 1.05f * fastest_standing) << where;
    }
}

// The lines of laptimes.txt: each driver's own pace, not held to the times
// the roster has now.
TEST_F(RaceTest, LapTableForTheRoster) {
  const char* want = getenv("ZORVO_AI_LAP_TABLE");
  if (!want) GTEST_SKIP() << "ZORVO_AI_LAP_TABLE=<level> prints the roster's lap times";
  int level = atoi(want);
  ASSERT_TRUE(level >= 0 && level < AI_STRENGTH_COUNT);
  int n = AIDriverCount(level);
  OwnPace own(level);
  for (bool reversed : {false, true})
    for (const Circuit& c : kCircuits) {
      std::string laps, first;
      for (int d = 0; d < n; d++) {
        Lap l = Measure(c, reversed, level, d);
        char buf[32];
        snprintf(buf, sizeof buf, " %.2f", l.flying);
        laps += buf;
        snprintf(buf, sizeof buf, " %.2f", l.first - l.flying);
        first += buf;
      }
      const char* way = reversed ? "reversed" : "forward";
      printf("laps %s %s %s%s\n", AIStrengthName(level), c.name, way, laps.c_str());
      printf("start %s %s %s%s\n", AIStrengthName(level), c.name, way, first.c_str());
      fflush(stdout);
    }
}

}  // namespace
