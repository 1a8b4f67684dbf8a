// The circuit referee on every built circuit, both ways round: two cars
// driven along the racing line from the grid behind the line finish their
// laps, the faster one first, with lap times that add up to the race time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/iline.h"
#include "kernel_fixture.h"
#include "physics/phobroot.h"
#include "physics/phys_vec_local.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "race/records.h"
#include "race/referee.h"
#include "race/referee_local.h"
#include "race/worlddata.h"
#include "test_services.h"
#include "useful/random.h"
#include "useful/resource.h"

namespace {

const char* const kCircuits[] = {"dundas", "kenyon", "uptown", "nfield", "hastings", "heaven", "limbo", "bemidji"};

struct FakeCar {
  explicit FakeCar(uint32_t type) : data{type, 8}, obj(&data, 0) {}
  PhobData data;
  PhobRoot obj;
};

// A place on the racing line a distance d along it (wrapping, and behind
// the line for a negative d).
Point3D OnLine(const ResIdealLine& l, float d) {
  const ILSegRecord& last = l.Seg(l.Count() - 1);
  float total = last.distance + last.length;
  d = std::fmod(d, total);
  if (d < 0) d += total;
  ILPos p = l.PositionAtDistance(d);
  ILVec v = ILSegHermite(l.Segments(), p.seg, std::clamp(p.f, 0.0f, 1.0f));
  return Point3D{v.x, 0, v.z};
}

class Circuits : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel_ = std::make_unique<ztest::KernelScope>(ztest::KernelOptions{false, false, true});
    ASSERT_TRUE(getcwd(old_cwd_, sizeof old_cwd_));
    ASSERT_EQ(chdir(ZORVO_DATA_DIR), 0);
    ASSERT_TRUE(ResourceBegin(".", kernel_->root().c_str()));
    RandomBegin();
    RefereeSetHooks(ztest::TestRefereeHooks());
  }
  void TearDown() override {
    RandomEnd();
    ResourceFreeAll();
    ResourceEnd();
    PhysicsSetTickCount(0);
    if (chdir(old_cwd_) != 0) ADD_FAILURE() << "chdir back";
    kernel_.reset();
  }
  std::unique_ptr<ztest::KernelScope> kernel_;
  char old_cwd_[4096] = {};
};

TEST_F(Circuits, EveryCircuitCountsLapsAndPlacesBothWaysRound) {
  const int laps = 2;
  for (const char* track : kCircuits) {
    SCOPED_TRACE(track);
    std::string set = std::string(track) + ".trk";
    ASSERT_TRUE(ResourceSetTryLoad(set.c_str()));
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(reversed ? "reversed" : "forward");
      ResIdealLine racing;
      ASSERT_TRUE(racing.Load(reversed ? "rdefault.ili" : "default.ili", false));
      WorldData w;
      snprintf(w.trackname, sizeof w.trackname, "%s", track);
      w.carlist.num_cars = 2;
      w.car(0).type = PLAYER_CAR;
      w.car(1).type = AI_CAR;
      CarEntrySetNames(&w.car(0), "Player", "zorvo");
      CarEntrySetNames(&w.car(1), "Bot", "kestrel");
      w.game_opts.laps = laps;
      w.game_opts.is_reversed = reversed;
      RecordBegin(&w);
      PhysicsSetTickCount(0);
      SetRaceState(RACE_WAITING);
      RaceDeity d(w.game_opts);
      FakeCar a(PHOB_PCAR), b(PHOB_ACAR);
      d.AddLocalCar(0, &a.obj);
      d.AddLocalCar(1, &b.obj);
      d.Begin();
      d.Restart();
      // Grid 10 and 25 m behind the line; 50 and 45 m/s.
      float pos[2] = {-10, -25};
      const float speed[2] = {50 * PHYS_TICK_S, 45 * PHYS_TICK_S};
      PhobRoot* objs[2] = {&a.obj, &b.obj};
      for (int tick = 0; tick < 20000 && !(d.IsCarFinished(0) && d.IsCarFinished(1)); tick++) {
        PhysicsAddTick();
        for (int i = 0; i < 2; i++) {
          if (GetRaceState() == RACE_RUNNING && !d.IsCarFinished(i)) pos[i] += speed[i];
          objs[i]->place.origin = OnLine(racing, pos[i]);
          d.UpdateCar(i, objs[i]);
        }
        d.Tick();
      }
      ASSERT_TRUE(d.IsCarFinished(0));
      ASSERT_TRUE(d.IsCarFinished(1));
      EXPECT_EQ(d.GetLap(0), laps + 1);
      EXPECT_EQ(d.Status(0)->position, 1);
      EXPECT_EQ(d.Status(1)->position, 2);
      float total = d.GetTrackLength();
      EXPECT_GT(total, 2000.0f);
      // The race time: from the start over two laps plus the 10 m to the line.
      float race = RecordGetRaceTime(0);
      EXPECT_NEAR(race, (laps * total + 10) / 50.0f, 0.05f * race);
      float sum = 0;
      for (int lap = 1; lap <= laps; lap++) {
        ASSERT_TRUE(RecordGetLap(0, lap)) << lap;
        sum += RecordGetLap(0, lap)->time;
        for (int split = 1; split <= 3; split++) EXPECT_TRUE(RecordGetStage(0, lap, split)) << lap << " " << split;
      }
      EXPECT_NEAR(sum, race, 1e-3f);
      EXPECT_GT(RecordGetRaceTime(1), race);
      RecordEnd();
    }
    ResourceSetUnload(set.c_str());
  }
}

}  // namespace
