// Laps of every length stored as ghosts out of a full race's replay ring,
// then driven by the ghost car: 15 computer cars and the ghost (a ring that
// holds less than the ghost does), the first car taken as the player's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "race/ghost.h"
#include "race/ghost_local.h"
#include "race/racelists.h"
#include "race/worlddata.h"
#include "tests/ai/race_fixture.h"

namespace {

constexpr int kCars = 15;
constexpr int kGhost = kCars;  // the ghost's car number
constexpr int kLapStart = 300;
constexpr int kShortLap = 6000;  // ticks of the second lap: one that fits

// The harness's referee, with the laps of car 0 set by the test.
struct LapReferee : airace::Referee {
  using Referee::Referee;
  int GetLap(int car) override { return car == 0 ? lap0 : Referee::GetLap(car); }
  bool IsCarFinished(int) override { return false; }
  int lap0 = 0;
};
LapReferee* g_referee = nullptr;

void MakeReferee(const GameOptions* o) {
  g_referee = new LapReferee(o ? *o : GameOptions(), 1000);
  airace::CurrentReferee() = g_referee;
  g_deity.store(g_referee);
}

class GhostLaps : public aitest::RaceTest, public ::testing::WithParamInterface<int> {
 public:
  void SetUp() override {
    RaceTest::SetUp();
    PhysServices s = PhysGetServices();
    s.DeityFactory = MakeReferee;
    PhysSetServices(s);
    GhostCarRegister();
    Copy("common.res");
    ResourceSetLoad("common.res");
    RaceListsBegin();
  }
  void TearDown() override {
    RaceListsEnd();
    PhysRegisterPhobMaker(PHOB_GCAR, nullptr);
    RaceTest::TearDown();
  }
  static WorldData World(int gc_type) {
    WorldData w;
    snprintf(w.trackname, sizeof w.trackname, "uptown");
    w.game_opts.realism = 1;
    w.game_opts.gc_type = gc_type;
    w.game_opts.field = 1;
    w.carlist.num_cars = kCars;
    for (int i = 0; i < kCars; i++) {
      w.car(i).type = i == 0 ? PLAYER_CAR : AI_CAR;
      CarEntrySetNames(&w.car(i), i == 0 ? "Me" : "Them", i % 3 == 2 ? "kestrel" : "zorvo");
      CarSetup setup;
      CarFileGenericSetup(&setup);
      memcpy(w.car(i).setup, &setup, CARENTRY_SETUP_SIZE);
    }
    return w;
  }
};

Point3D Where(int car) {
  PhobRoot* o = FindCar(car);
  return o ? o->place.origin : Point3D{NAN, NAN, NAN};
}
float Distance(const Point3D& a, const Point3D& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Car 0's first lap lasts `first` ticks and its second kShortLap; the
// third runs a while. In each lap after one that was kept, the ghost drives
// where car 0 drove in that lap; a lap too long to keep shows none.
void RunLaps(int gc_type, int first) {
  SCOPED_TRACE(testing::Message() << "first lap " << first / 62.5f << " s");
  std::filesystem::remove_all("ghostcar");
  std::filesystem::remove_all("Config/ghostcar");
  WorldData w = GhostLaps::World(gc_type);
  GhostBegin(&w);
  const bool ghost = gc_type != GC_NONE;
  ASSERT_EQ(w.num_cars(), kCars + (ghost ? 1 : 0));
  airace::Config cfg = aitest::ConfigFor(aitest::kCircuits[2], false, kCars, 1000);
  cfg.ghost_follow = ghost ? 0 : -1;
  airace::Race race;
  std::string err;
  ASSERT_TRUE(race.Begin(cfg, &err)) << err;
  while (PhysicsGetTickCount() < kLapStart) race.Tick();
  std::vector<Point3D> path;  // car 0 after each tick from kLapStart on
  const int lengths[3] = {first, kShortLap, 40 * 62};
  int lap_begin = kLapStart, kept_begin = -1;
  int failures = 0;
  for (int lap = 0; lap < 3; lap++) {
    g_referee->lap0 = lap + 1;
    int car, kept_start = 0, kept_frames = 0;
    GhostLap held{0, 0, 0};
    const uint8_t* frames;
    if (kept_begin >= 0 && GhostGetTargetLap(&car, &held, &frames)) {
      kept_start = held.start_tick;
      kept_frames = held.frame_count;
    }
    for (int t = 0; t < lengths[lap]; t++) {
      race.Tick();
      path.push_back(Where(0));
      if (!ghost) continue;
      PhobRoot* g = FindCar(kGhost);
      ASSERT_NE(g, nullptr);
      Point3D at = g->place.origin;
      ASSERT_TRUE(std::fabs(at.x) < 1e4f && std::fabs(at.y) < 1e4f && std::fabs(at.z) < 1e4f)
          << "lap " << lap + 1 << " tick " << t << ": the ghost at " << at.x << " " << at.y << " " << at.z;
      if (t < 2) continue;  // the ghost takes up a new lap at its next step
      bool shown = (g->flags & 1) != 0;
      if (shown != (kept_begin >= 0) && failures++ < 5)
        ADD_FAILURE() << "lap " << lap + 1 << " tick " << t << ": ghost shown " << shown;
      // The ghost's time into its stored frames, and car 0 at that time.
      int e = PhysicsGetTickCount() - 1 - lap_begin - kept_start;
      if (kept_begin < 0 || e < 0 || e >= (kept_frames - 1) * 6) continue;
      size_t k = (size_t)(kept_begin + kept_start + e - kLapStart);
      float d = Distance(at, path[k]);
      // The ghost keeps every sixth tick and moves straight between them:
      // where the car swerved inside one stored frame, it follows the chord.
      size_t k0 = k - (size_t)(e % 6), k1 = k0 + 6;
      if (k1 < path.size()) {
        float f = (float)(e % 6) / 6.0f;
        Point3D chord{path[k0].x + (path[k1].x - path[k0].x) * f, path[k0].y + (path[k1].y - path[k0].y) * f,
                      path[k0].z + (path[k1].z - path[k0].z) * f};
        d = std::min(d, Distance(at, chord));
      }
      if (d > 3.0f && failures++ < 5)
        ADD_FAILURE() << "lap " << lap + 1 << " tick " << t << ": the ghost is " << d << " m from the lap's place";
    }
    if (lap < 2) {
      GhostLapDone(0, lengths[lap]);
      // Each lap is faster than the last: it is kept when it fits.
      if (lengths[lap] <= GHOST_MAX_LAP_TICKS) kept_begin = lap_begin;
    }
    lap_begin = PhysicsGetTickCount();
  }
  race.End();
  GhostSave();
  GhostEnd(&w);
  EXPECT_EQ(w.num_cars(), kCars);
}

TEST_P(GhostLaps, LongFirstLapsThenTheGhostRuns) {
  for (int seconds : {180, 270, 360, 600}) {
    RunLaps(GetParam(), (int)(seconds * 62.5f) / 6 * 6);
    if (HasFatalFailure()) return;
  }
  EXPECT_NE(Log().find("is too long to keep"), std::string::npos);
}

std::string TypeName(const testing::TestParamInfo<int>& info) {
  static const char* const names[] = {"None", "Last", "BestEver", "BestInCar"};
  return names[info.param];
}
INSTANTIATE_TEST_SUITE_P(EveryGhostType, GhostLaps, ::testing::Values(GC_NONE, GC_NORMAL, GC_BESTEVER, GC_BESTINCAR),
                         TypeName);

}  // namespace
