// The circuit race referee on a round timing line: the countdown and the one
// start signal, laps and splits at the crossing ticks, positions and gaps,
// the finish, completed AI results, wrong way and cut laps, checked remote
// messages, the reset spacing and a track without a timing line.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "../resources/res_fixture.h"
#include "ai/iline.h"
#include "ai/ilinefile_local.h"
#include "circle_line.h"
#include "physics/phobroot.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "race/records.h"
#include "race/records_local.h"
#include "race/referee.h"
#include "race/referee_local.h"
#include "race/worlddata.h"
#include "test_services.h"
#include "useful/random.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kR = 100.0f;
constexpr int kSegs = 36;

// A circle of 36 segments, counter-clockwise from (0, r), sectors in thirds.
ILineFile Circle() { return CircleLine(kSegs, kR, 12, 30); }

Point3D At(float deg) { return Point3D{-kR * std::sin(deg * kPi / 180), 0, kR * std::cos(deg * kPi / 180)}; }

std::vector<std::string> g_sounds;
void Sound(const char* name) { g_sounds.push_back(name); }

struct FakeCar {
  explicit FakeCar(uint32_t type) : data{type, 8}, obj(&data, 0) {}
  PhobData data;
  PhobRoot obj;
};

class Referee : public rtest::ResFixture {
 protected:
  void SetUp() override {
    ResFixture::SetUp();
    std::vector<uint8_t> img = ILineFileImage(Circle());
    Put("track.ild", img);
    g_sounds.clear();
    RefereeHooks hooks = ztest::TestRefereeHooks();
    hooks.PlaySound = Sound;
    RefereeSetHooks(hooks);
    PhysicsSetTickCount(0);
    RandomBegin();
    SetRaceState(RACE_WAITING);
  }
  void TearDown() override {
    deity_.reset();
    RecordEnd();
    RefereeSetHooks(ztest::TestRefereeHooks());
    RandomEnd();
    PhysicsSetTickCount(0);
    ResFixture::TearDown();
  }
  void Begin(int laps, int ncars) {
    WorldData w;
    strcpy(w.trackname, "circle");
    for (int i = 0; i < ncars; i++) {
      w.car(i).type = i == 0 ? PLAYER_CAR : AI_CAR;
      CarEntrySetNames(&w.car(i), i == 0 ? "Player" : "Bot", "zorvo");
    }
    w.carlist.num_cars = ncars;
    w.game_opts.laps = laps;
    RecordBegin(&w);
    GameOptions o;
    o.laps = laps;
    deity_ = std::make_unique<RaceDeity>(o);
    for (int i = 0; i < ncars; i++) {
      cars_.push_back(std::make_unique<FakeCar>(i == 0 ? PHOB_PCAR : PHOB_ACAR));
      deity_->AddLocalCar(i, &cars_.back()->obj);
    }
    deity_->Begin();
    deity_->Restart();
  }
  // One physics period: the time moves, the cars move, the referee follows.
  void Step(const std::vector<float>& deg) {
    PhysicsAddTick();
    for (size_t i = 0; i < deg.size(); i++) {
      cars_[i]->obj.place.origin = At(deg[i]);
      deity_->UpdateCar((int)i, &cars_[i]->obj);
    }
    deity_->Tick();
  }
  int Countdown() {
    std::vector<unsigned char> packet(4096, 0);
    deity_->FillHud(packet.data());
    int32_t c;
    memcpy(&c, &packet[PACKET_COUNTDOWN_OFFSET], 4);
    return c;
  }
  int Count(const char* s) { return (int)std::count(g_sounds.begin(), g_sounds.end(), std::string(s)); }
  // Waits on the grid until the start signal.
  void ToStart(const std::vector<float>& grid) {
    while (GetRaceState() == RACE_WAITING) Step(grid);
  }

  std::unique_ptr<RaceDeity> deity_;
  std::vector<std::unique_ptr<FakeCar>> cars_;
};

TEST_F(Referee, CountdownSoundsAndOneStartSignal) {
  Begin(3, 1);
  EXPECT_EQ(Countdown(), 4);  // 3.5 s left
  std::vector<int> shown;
  while (GetRaceState() == RACE_WAITING) {
    Step({-5});
    if (shown.empty() || shown.back() != Countdown()) shown.push_back(Countdown());
  }
  EXPECT_EQ(shown, (std::vector<int>{4, 3, 2, 1, 0}));
  EXPECT_EQ(Count("ready.sfx"), 3);
  EXPECT_EQ(Count("go.sfx"), 1);
  EXPECT_NEAR(PhysicsGetTime(), RACE_START_DELAY, 0.02f);
  // The start fires once: the race stays running and the lap start holds.
  float lap_start = deity_->GetLapStartTime(0);
  for (int i = 0; i < 200; i++) Step({-5});
  EXPECT_EQ(GetRaceState(), RACE_RUNNING);
  EXPECT_EQ(Count("go.sfx"), 1);
  EXPECT_EQ(Count("ready.sfx"), 3);
  EXPECT_EQ(deity_->GetLapStartTime(0), lap_start);
}

TEST_F(Referee, ThreeCarsThreeLapsTimedAtTheCrossings) {
  Begin(3, 3);
  // Grid behind the line; speeds 1.0, 0.9 and 0.8 degrees a tick.
  // Off the whole degrees, so that no car stands exactly on a segment's start.
  std::vector<float> pos = {-2.3f, -4.3f, -6.3f};
  const float speed[3] = {1.0f, 0.9f, 0.8f};
  ToStart(pos);
  float start = deity_->GetLapStartTime(0);
  EXPECT_FLOAT_EQ(start, RACE_START_DELAY);
  std::vector<std::vector<float>> crossings(3);
  std::vector<std::vector<float>> sector2(3);
  while (!deity_->IsCarFinished(0)) {
    std::vector<float> next = pos;
    for (int i = 0; i < 3; i++) next[(size_t)i] += speed[i];
    Step(next);
    float now = PhysicsGetTime();
    for (int i = 0; i < 3; i++) {
      // The tick on which the car passes a multiple of 360 (the line) or of
      // 120 (sector 2 begins, segment 12's start).
      if (std::floor(next[(size_t)i] / 360) > std::floor(pos[(size_t)i] / 360)) crossings[(size_t)i].push_back(now);
      if (std::floor((next[(size_t)i] - 120) / 360) > std::floor((pos[(size_t)i] - 120) / 360))
        sector2[(size_t)i].push_back(now);
    }
    pos = next;
    ASSERT_LT(now, 200.0f);
  }
  // The leader: lap 4 after three recorded laps, each between its crossings;
  // the first from the start signal.
  EXPECT_EQ(deity_->GetLap(0), 4);
  ASSERT_EQ(crossings[0].size(), 4u);
  for (int lap = 1; lap <= 3; lap++) {
    const RaceRecord* r = RecordGetLap(0, lap);
    ASSERT_TRUE(r) << lap;
    float from = lap == 1 ? start : crossings[0][(size_t)lap - 1];
    EXPECT_NEAR(r->time, crossings[0][(size_t)lap] - from, 1e-3f) << lap;
    // Split 1: from the lap's start to sector 2.
    const RaceRecord* s1 = RecordGetStage(0, lap, 1);
    ASSERT_TRUE(s1) << lap;
    EXPECT_NEAR(s1->time, sector2[0][(size_t)lap - 1] - from, 1e-3f) << lap;
    EXPECT_TRUE(RecordGetStage(0, lap, 3)) << lap;
  }
  EXPECT_FALSE(RecordGetLap(0, 4));
  EXPECT_NEAR(RecordGetRaceTime(0), crossings[0][3] - start, 1e-3f);
  const CarStatus* s0 = deity_->Status(0);
  EXPECT_EQ(s0->position, 1);
  EXPECT_EQ(deity_->Status(1)->position, 2);
  EXPECT_EQ(deity_->Status(2)->position, 3);
  EXPECT_EQ(deity_->GetCarAtPosition(0), 0);
  // Gap: the second car trails by the time the leader took over its lead.
  float lead_deg = pos[0] - pos[1];
  EXPECT_EQ(s0->car_behind, 1);
  EXPECT_NEAR(deity_->Status(1)->gap_ahead, lead_deg / 1.0f * 0.016f, 0.3f);
  EXPECT_GT(deity_->Status(2)->gap_ahead, 0.0f);
  // The race goes on after the player's finish; the second car finishes
  // after the leader, the third is completed at the end.
  EXPECT_EQ(GetRaceState(), RACE_RUNNING);
  while (!deity_->IsCarFinished(1)) {
    for (int i = 0; i < 3; i++) pos[(size_t)i] += speed[i];
    Step(pos);
  }
  EXPECT_EQ(deity_->Status(1)->position, 2);
  EXPECT_FALSE(deity_->IsCarFinished(2));
  deity_->Finish();
  EXPECT_TRUE(RecordGetRace(2));
  EXPECT_GT(RecordGetRaceTime(2), RecordGetRaceTime(1));
  EXPECT_EQ(deity_->GetCarAtPosition(0), 0);
  EXPECT_EQ(deity_->GetCarAtPosition(1), 1);
  EXPECT_EQ(deity_->GetCarAtPosition(2), 2);
}

TEST_F(Referee, WrongWayIsShownAndBackOverTheLineIsNoLap) {
  Begin(5, 1);
  ToStart({-2.5f});
  float p = -2.5f;
  for (; p < 30; p += 1) Step({p});  // over the line: lap 1
  EXPECT_EQ(deity_->GetLap(0), 1);
  EXPECT_EQ(deity_->Status(0)->wrong_way_mark, 0);
  // Back over the line and further: the wrong-way banner.
  for (; p > -30; p -= 1) Step({p});
  EXPECT_LT(deity_->Status(0)->wrong_way_mark, 0);
  // Forward again over the line: no lap, and the banner goes.
  for (; p < 10; p += 1) Step({p});
  EXPECT_EQ(deity_->GetLap(0), 1);
  EXPECT_EQ(RecordCount(1), 0);
  EXPECT_EQ(deity_->Status(0)->wrong_way_mark, 0);
  // A whole lap counts.
  for (; p < 370; p += 1) Step({p});
  EXPECT_EQ(deity_->GetLap(0), 2);
  EXPECT_EQ(RecordCount(1), 1);
  EXPECT_EQ(deity_->Status(0)->cheat_mark, 0);
}

TEST_F(Referee, RemoteMessagesAreCheckedBeforeUse) {
  Begin(3, 2);
  FakeCar net(PHOB_NCAR);
  deity_->AddNetCar(2, &net.obj);
  struct Case {
    RefereeMessage m;
    bool taken;
  } cases[] = {
      {{60.0f, 40.0f, 2, 1, REFEREE_LAP_SPLIT, 0}, true},
      {{20.0f, -1.0f, 2, 1, 2, 0}, true},
      {{60.0f, 40.0f, 200, 1, REFEREE_LAP_SPLIT, 0}, false},  // no such car
      {{60.0f, 40.0f, 1, 1, REFEREE_LAP_SPLIT, 0}, false},    // a local car
      {{60.0f, 40.0f, 2, 4, REFEREE_LAP_SPLIT, 0}, false},    // past the laps
      {{20.0f, -1.0f, 2, 1, 5, 0}, false},                    // no such split
      {{NAN, 40.0f, 2, 2, REFEREE_LAP_SPLIT, 0}, false},
  };
  for (const Case& c : cases) {
    int before = RecordCount(1) + RecordCount(2);
    uint8_t bytes[REFEREE_MESSAGE_SIZE];
    RefereeMessageToBytes(c.m, bytes);
    deity_->ApplyRemoteTime(bytes);
    EXPECT_EQ(RecordCount(1) + RecordCount(2) - before, c.taken ? 1 : 0) << (int)c.m.car << " " << (int)c.m.split;
  }
  EXPECT_FLOAT_EQ(deity_->Status(2)->best_lap, 60.0f);
  // The same lap again is dropped, not fatal; the last lap finishes the car.
  uint8_t bytes[REFEREE_MESSAGE_SIZE];
  RefereeMessageToBytes({60.0f, 40.0f, 2, 1, REFEREE_LAP_SPLIT, 0}, bytes);
  deity_->ApplyRemoteTime(bytes);
  for (uint8_t lap : {2, 3}) {
    RefereeMessageToBytes({61.0f, 40.0f, 2, lap, REFEREE_LAP_SPLIT, 0}, bytes);
    deity_->ApplyRemoteTime(bytes);
  }
  EXPECT_NEAR(RecordGetRaceTime(2), 182.0f, 1e-3f);
}

TEST(RefereeReset, SecondResetAtTheSamePlaceIsSevenMetresBehind) {
  const float empty[4] = {-1000, -1000, -1000, -1000};
  EXPECT_EQ(RefereeResetDistance(500, 1000, empty), 500);
  const float one[4] = {500, -1000, -1000, -1000};
  EXPECT_EQ(RefereeResetDistance(500, 1000, one), 493);
  const float two[4] = {500, 493, -1000, -1000};
  EXPECT_EQ(RefereeResetDistance(498, 1000, two), 484);  // 491 is near 493
  // Near the start the place wraps to the end of the line.
  const float start[4] = {3, -1000, -1000, -1000};
  EXPECT_EQ(RefereeResetDistance(3, 1000, start), 993);
  // Every place taken: the search still ends.
  const float full[4] = {0, 7, 14, 21};
  float d = RefereeResetDistance(10, 28, full);
  EXPECT_TRUE(std::isfinite(d));
}

TEST_F(Referee, NoTimingLineNoLapsNoHang) {
  ASSERT_EQ(unlink(kernel_->file("track.ild").c_str()), 0);
  Begin(3, 1);
  EXPECT_EQ(deity_->GetTrackLength(), 0.0f);
  ToStart({0});
  for (float p = 0; p < 400; p += 1) Step({p});
  EXPECT_EQ(deity_->GetLap(0), 0);
  EXPECT_EQ(deity_->Status(0)->sector, 0);
  EXPECT_FALSE(deity_->OffLine(0));
  EXPECT_FALSE(deity_->ResetCar(0, &cars_[0]->obj));
}

}  // namespace
