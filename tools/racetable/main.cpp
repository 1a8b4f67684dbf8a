// racetable: the tables the AI's figures are taken from, raced headless on
// the built circuits (build/Data).
//   racetable pace [--track T] [--cars] [--watch CAR]
//       every circuit (or T) both ways at strengths 0, 3 and 7, a full field
//       of 16 over 3 laps: one row each, then the race's lines of
//       tests/ai/pace_expect.inc and pace_order.inc; --cars adds each car's
//       figures, --watch traces that car of each race.
//   racetable trace T [--reversed] [--strength N]
//       one car alone on T for two laps, traced every half second.
//   racetable laps LEVEL
//       the "laps" and "start" lines of data/ai/laptimes.txt for that level:
//       each driver alone, its own pace, every circuit both ways.
// Each takes --seed N (the random numbers; 1802 by default, as the tests)
// and --data DIR (the built sets).
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/aicar_local.h"
#include "ai/drivers_local.h"
#include "bench/bench_services.h"
#include "physics/car_local.h"
#include "physics/physics.h"
#include "tests/support/ai_tables.h"
#include "useful/file.h"
#include "useful/kernel.h"
#include "useful/random.h"
#include "useful/resource.h"

namespace {

using namespace pv;
using airace::Circuit;
using airace::kCircuits;

int Usage() {
  fprintf(stderr,
          "usage: racetable pace [--track T] [--cars] [--watch CAR] [--seed N] [--data DIR]\n"
          "       racetable trace T [--reversed] [--strength N] [--seed N] [--data DIR]\n"
          "       racetable laps LEVEL [--seed N] [--data DIR]\n");
  return 2;
}

struct Args {
  std::string command, track, data = ZORVO_DATA_DIR;
  int level = -1, strength = 7, seed = 1802, watch = -1;
  bool reversed = false, cars = false;
};

bool Number(const char* s, int* out) {
  char* end = nullptr;
  long v = strtol(s, &end, 10);
  if (!*s || *end || v < 0 || v > 1000000) return false;
  *out = (int)v;
  return true;
}

bool ParseArgs(int argc, char** argv, Args* a) {
  if (argc < 2) return false;
  a->command = argv[1];
  int i = 2;
  if (a->command == "trace" || a->command == "laps") {
    if (i >= argc) return false;
    if (a->command == "trace")
      a->track = argv[i++];
    else if (!Number(argv[i++], &a->level) || a->level >= AI_STRENGTH_COUNT)
      return false;
  } else if (a->command != "pace") {
    return false;
  }
  for (; i < argc; i++) {
    const std::string o = argv[i];
    const bool more = i + 1 < argc;
    if (o == "--seed" && more) {
      if (!Number(argv[++i], &a->seed) || a->seed > 31328) return false;
    } else if (o == "--data" && more) {
      a->data = argv[++i];
    } else if (o == "--track" && more && a->command == "pace") {
      a->track = argv[++i];
    } else if (o == "--watch" && more && a->command == "pace") {
      if (!Number(argv[++i], &a->watch)) return false;
    } else if (o == "--cars" && a->command == "pace") {
      a->cars = true;
    } else if (o == "--reversed" && a->command == "trace") {
      a->reversed = true;
    } else if (o == "--strength" && more && a->command == "trace") {
      if (!Number(argv[++i], &a->strength) || a->strength >= AI_STRENGTH_COUNT) return false;
    } else {
      return false;
    }
  }
  if (!a->track.empty()) {
    bool known = false;
    for (const Circuit& c : kCircuits) known |= a->track == c.name;
    if (!known) return false;
  }
  return true;
}

// The kernel and the race world in a fresh temporary folder, as the AI
// tests' fixture has them, for as long as it lives.
class World {
 public:
  World(const Args& a) {
    char tmpl[] = "/tmp/racetable-XXXXXX";
    if (!mkdtemp(tmpl)) {
      perror("racetable: no temporary folder");
      exit(1);
    }
    dir_ = tmpl;
    if (!getcwd(cwd_, sizeof cwd_)) cwd_[0] = 0;
    FileSetRoot(dir_.c_str());
    KernelOptions k;
    k.background = false;
    k.exceptions = false;
    k.input = false;
    KernelBegin(k);
    if (chdir(dir_.c_str()) != 0) {
      perror("racetable: chdir");
      exit(1);
    }
    ResourceBegin(".", ".");
    RandomBegin();
    BenchInstallServices();
    std::string err;
    if (!airace::RaceWorldBegin(a.data, PhysGetServices(), a.seed, &err)) {
      fprintf(stderr, "racetable: %s\n", err.c_str());
      exit(1);
    }
  }
  ~World() {
    airace::RaceWorldEnd();
    RandomEnd();
    ResourceFreeAll();
    ResourceEnd();
    if (cwd_[0] && chdir(cwd_) != 0) perror("racetable: chdir back");
    KernelEnd();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

 private:
  std::string dir_;
  char cwd_[4096] = {};
};

// --watch and --cars.
class Watch : public airace::RaceWatch {
 public:
  Watch(int car, bool cars) : car_(car), cars_(cars) {}
  void Ticked(airace::Race& race) override {
    AICar* a = car_ >= 0 ? race.Get(car_) : nullptr;
    if (!a || !(PhysicsGetTickCount() % 62 == 0 || (AICarAccess::Resets(*a) >= 4 && PhysicsGetTickCount() % 8 == 0)))
      return;
    ILPos p = a->Line()->GetPosition();
    printf(
        "t %.1f pos %.1f %.1f %.1f seg %d sp %.1f tgt %.1f st %.2f th %.2f br %.2f lab %06x resets %d "
        "stuck %d%d%d%d contact %d%d%d%d walls %d\n",
        PhysicsGetTime(), a->place.origin.x, a->place.origin.y, a->place.origin.z, p.seg, a->Speed(), a->TargetSpeed(),
        a->steer, a->throttle, a->brake, a->Labels(), AICarAccess::Resets(*a), a->GetWheel(0).stuck,
        a->GetWheel(1).stuck, a->GetWheel(2).stuck, a->GetWheel(3).stuck, a->GetWheel(0).contact,
        a->GetWheel(1).contact, a->GetWheel(2).contact, a->GetWheel(3).contact, AICarAccess::WallContacts(*a));
  }
  void Done(airace::Race& race, int cars) override {
    if (!cars_) return;
    for (int i = 0; i < cars; i++) {
      const airace::CarFigures& f = race.Figures(i);
      printf("  car %2d laps %d best %.1f resets %d finish %.1f stopped %.1f\n", i, f.laps, f.best_lap, f.resets,
             f.finish_time, f.max_stopped);
    }
  }

 private:
  int car_;
  bool cars_;
};

// A circuit's races run in one world, as each case of the pace test does,
// so the rows are the test's.
int PaceTable(const Args& a) {
  airace::PrintPaceHeader();
  Watch watch(a.watch, a.cars);
  for (const Circuit& c : kCircuits) {
    if (!a.track.empty() && a.track != c.name) continue;
    for (bool reversed : {false, true}) {
      World world(a);
      for (int strength : {0, 3, 7}) {
        airace::RaceFigures r;
        std::string err;
        if (!airace::RunRace(c, reversed, strength, 16, 3, &r, &err, &watch)) {
          fprintf(stderr, "racetable: %s: %s\n", c.name, err.c_str());
          return 1;
        }
        airace::PrintPaceRow(c.name, reversed, strength, r);
        fflush(stdout);
      }
    }
  }
  return 0;
}

int TraceOneCar(const Args& a) {
  const Circuit* c = nullptr;
  for (const Circuit& k : kCircuits)
    if (a.track == k.name) c = &k;
  World world(a);
  airace::Config cfg = airace::ConfigFor(*c, a.reversed, 1, 2);
  cfg.strength = a.strength;
  airace::Race race;
  std::string err;
  if (!race.Begin(cfg, &err)) {
    fprintf(stderr, "racetable: %s: %s\n", c->name, err.c_str());
    return 1;
  }
  AICar* car = race.Get(0);
  for (int i = 0; i < 62 * 400 && !race.AllFinished(); i++) {
    race.Tick();
    if (i % 31 != 0) continue;
    const ILine* l = car->Line();
    ILPos p = l->GetPosition();
    const ILSegRecord& s = l->Seg(p.seg < 0 ? 0 : p.seg);
    printf(
        "t %5.1f seg %3d sp %5.1f tgt %5.1f line %5.1f brk %6.1f lift %6.1f bend %.4f st %5.2f th %.2f br %.2f "
        "g %d lab %06x surf %d%d%d%d lap %d slip %5.1f\n",
        PhysicsGetTime(), p.seg, car->Speed(), car->TargetSpeed(), s.speed, s.brake_distance, s.lift_distance, s.bend,
        car->steer, car->throttle, car->brake, CarPartsOf(*car).gear_engaged, car->Labels(), car->GetWheel(0).surface,
        car->GetWheel(1).surface, car->GetWheel(2).surface, car->GetWheel(3).surface, race.Figures(0).laps,
        57.3f * atan2f(dot(car->velocity, row(car->place, 0)), dot(car->velocity, row(car->place, 2))));
  }
  const airace::CarFigures& f = race.Figures(0);
  printf("laps %d best %.1f ideal %.1f resets %d\n", f.laps, f.best_lap, car->IdealLapTime(), f.resets);
  return 0;
}

int LapTable(const Args& a) {
  World world(a);
  const int n = AIDriverCount(a.level);
  airace::OwnPace own(a.level);
  for (bool reversed : {false, true})
    for (const Circuit& c : kCircuits) {
      std::string laps, first;
      for (int d = 0; d < n; d++) {
        airace::Lap l;
        std::string err;
        if (!airace::MeasureLap(c, reversed, a.level, d, &l, &err)) {
          fprintf(stderr, "racetable: %s: %s\n", c.name, err.c_str());
          return 1;
        }
        char buf[32];
        snprintf(buf, sizeof buf, " %.2f", l.flying);
        laps += buf;
        snprintf(buf, sizeof buf, " %.2f", l.first - l.flying);
        first += buf;
      }
      const char* way = reversed ? "reversed" : "forward";
      printf("laps %s %s %s%s\n", AIStrengthName(a.level), c.name, way, laps.c_str());
      printf("start %s %s %s%s\n", AIStrengthName(a.level), c.name, way, first.c_str());
      fflush(stdout);
    }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  if (!ParseArgs(argc, argv, &a)) return Usage();
  if (a.command == "pace") return PaceTable(a);
  if (a.command == "trace") return TraceOneCar(a);
  return LapTable(a);
}
