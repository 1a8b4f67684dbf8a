// The figures the AI tests check and the racetable tool prints: a full
// field's race on a built circuit (its pace row and finish order), one
// driver's laps alone on a circuit, and the roster with its lap times taken
// out. Needs only the game's libraries and a folder as ai_race.h says.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ai/drivers_local.h"
#include "ai_race.h"
#include "useful/options.h"
#include "useful/random.h"

namespace airace {

// The race world in the current folder (the kernel and the resource module
// begun there): the options and the car, driver and track sets copied from
// `data`, the options begun, the sets loaded, `services` installed with the
// headless referee, the AI car maker registered, the random numbers seeded
// with `seed` and the roster begun. False with the reason in `err`.
inline bool RaceWorldBegin(const std::string& data, PhysServices services, int seed, std::string* err) {
  for (const char* f :
       {"options.def", "zorvo.car", "kestrel.car", "drivers.res", "dundas.trk", "kenyon.trk", "uptown.trk",
        "nfield.trk", "hastings.trk", "heaven.trk", "limbo.trk", "bemidji.trk", "hell.trk"}) {
    std::ifstream in(data + "/" + f, std::ios::binary);
    std::ofstream out(f, std::ios::binary);
    if (!in || !(out << in.rdbuf())) {
      *err = "cannot copy " + data + "/" + f;
      return false;
    }
  }
  if (!OptBegin()) {
    *err = "the options did not begin";
    return false;
  }
  ResourceSetLoad("zorvo.car");
  ResourceSetLoad("kestrel.car");
  ResourceSetLoad("drivers.res");
  services.DeityFactory = RefereeFactory;
  services.DeityDestroy = RefereeDestroy;
  PhysSetServices(services);
  PhysRegisterPhobMaker(PHOB_ACAR, AICarMake);
  RandomSeed(seed, 9373);
  AIDriversBegin();
  return true;
}

// Ends what RaceWorldBegin began (the services stay).
inline void RaceWorldEnd() {
  AIDriversEnd();
  PhysRegisterPhobMaker(PHOB_ACAR, nullptr);
  OptEnd();
}

// The built circuits and their track numbers.
struct Circuit {
  const char* name;
  int number;
};
inline constexpr Circuit kCircuits[] = {{"dundas", 0},   {"kenyon", 1}, {"uptown", 2}, {"nfield", 3},
                                        {"hastings", 4}, {"heaven", 5}, {"limbo", 6},  {"bemidji", 7}};

// A race of `cars` cars over `laps` laps on a circuit, one way round; the
// rest of the settings at their defaults.
inline Config ConfigFor(const Circuit& c, bool reversed, int cars, int laps) {
  Config cfg;
  cfg.track = c.name;
  cfg.track_number = c.number;
  cfg.reversed = reversed;
  cfg.cars = cars;
  cfg.laps = laps;
  return cfg;
}

struct RaceFigures {
  int finished = 0, cars = 0;
  float best = 0, ideal = 0, mean = 0;
  float max_stopped = 0, max_airborne = 0;
  int resets = 0, contacts = 0, wall_hits = 0;
  std::vector<int> order;  // car numbers by finish time, those that did not finish left out
};

// Called after every tick of a race and once at its end (the tool's traces).
struct RaceWatch {
  virtual ~RaceWatch() = default;
  virtual void Ticked(Race& race) = 0;
  virtual void Done(Race& race, int cars) = 0;
};

// A race of `cars` cars over `laps` laps at one strength, run until every
// car finished or 300 s a lap have gone; false with the reason in `err`
// when it cannot begin.
inline bool RunRace(const Circuit& c, bool reversed, int strength, int cars, int laps, RaceFigures* out,
                    std::string* err, RaceWatch* watch = nullptr) {
  RaceFigures r;
  Config cfg = ConfigFor(c, reversed, cars, laps);
  cfg.strength = strength;
  Race race;
  if (!race.Begin(cfg, err)) return false;
  while (PhysicsGetTime() < 300.0f * (float)laps && !race.AllFinished()) {
    race.Tick();
    if (watch) watch->Ticked(race);
  }
  if (watch) watch->Done(race, cars);
  r.cars = cars;
  r.ideal = race.Get(0)->IdealLapTime();
  int n = 0;
  for (int i = 0; i < cars; i++) {
    const CarFigures& f = race.Figures(i);
    if (f.finish_time >= 0) r.finished++;
    if (f.best_lap > 0 && (r.best == 0 || f.best_lap < r.best)) r.best = f.best_lap;
    if (f.laps > 0) {
      r.mean += f.total_lap / (float)f.laps;
      n++;
    }
    r.max_stopped = std::max(r.max_stopped, f.max_stopped);
    r.max_airborne = std::max(r.max_airborne, f.max_airborne);
    r.resets += f.resets;
    r.contacts += f.contacts;
    r.wall_hits += f.wall_hits;
  }
  r.mean = n ? r.mean / (float)n : 0;
  for (int i = 0; i < cars; i++)
    if (race.Figures(i).finish_time >= 0) r.order.push_back(i);
  std::stable_sort(r.order.begin(), r.order.end(),
                   [&](int a, int b) { return race.Figures(a).finish_time < race.Figures(b).finish_time; });
  *out = r;
  return true;
}

// The pace table's header and one row of it, then the race's lines of
// tests/ai/pace_expect.inc and pace_order.inc.
inline void PrintPaceHeader() {
  printf(
      "| track | direction | strength | best lap | ideal lap | ratio | mean lap | finished | max stopped s | "
      "max airborne s | resets | car contacts | wall hits |\n");
}
inline void PrintPaceRow(const char* track, bool reversed, int strength, const RaceFigures& r) {
  printf("| %-8s | %-8s | %d | %6.1f | %6.1f | %5.3f | %6.1f | %2d/%2d | %4.1f | %4.1f | %4d | %5d | %5d |\n", track,
         reversed ? "reversed" : "forward", strength, r.best, r.ideal, r.ideal > 0 ? r.best / r.ideal : 0.0f, r.mean,
         r.finished, r.cars, r.max_stopped, r.max_airborne, r.resets, r.contacts, r.wall_hits);
  printf("expect {\"%s\", %s, %d, %.2ff, %.2ff, %d, %d},\n", track, reversed ? "true" : "false", strength, r.best,
         r.mean, r.finished, r.resets);
  printf("order {\"%s\", %s, %d, {", track, reversed ? "true" : "false", strength);
  for (size_t i = 0; i < r.order.size(); i++) printf("%s%d", i ? ", " : "", r.order[i]);
  printf("}},\n");
}

struct Lap {
  float first = 0;   // from the grid: the standing start included
  float flying = 0;  // the best of the next eight laps
};

// One driver alone on the circuit for nine laps: its qualifying pace is its
// best flying lap, which a spin or a slow corner on one lap does not spoil.
inline bool MeasureLap(const Circuit& c, bool reversed, int level, int driver, Lap* out, std::string* err) {
  constexpr int kLaps = 9;
  Config cfg = ConfigFor(c, reversed, 1, kLaps);
  cfg.strength = level;
  cfg.first_driver = driver;
  cfg.start_delay = 0.0f;
  Race race;
  if (!race.Begin(cfg, err)) return false;
  float ends[kLaps] = {};
  while (PhysicsGetTime() < 300.0f * kLaps && !race.AllFinished()) {
    race.Tick();
    int n = race.Figures(0).laps;
    if (n >= 1 && n <= kLaps && ends[n - 1] == 0) ends[n - 1] = PhysicsGetTime();
  }
  Lap lap;
  lap.first = ends[0];
  for (int i = 1; i < kLaps; i++)
    if (ends[i] > 0 && (lap.flying == 0 || ends[i] - ends[i - 1] < lap.flying)) lap.flying = ends[i] - ends[i - 1];
  *out = lap;
  return true;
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
  OwnPace(const OwnPace&) = delete;
  OwnPace& operator=(const OwnPace&) = delete;

 private:
  AITrackEntry& Entry(int d, int t) { return const_cast<AIDriverRecord*>(AIDriverGet(level_, d))->track[t]; }
  int level_;
  std::vector<float> kept_;
};

}  // namespace airace
