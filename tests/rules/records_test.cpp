// Race records and score files: the lists' duplicate and room rules, race
// records, the ranked insertion into the ten-slot table, the best lap and
// top speed, the blocks, and damaged or unwritable score files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "../resources/res_fixture.h"
#include "frontend/raceflow_local.h"
#include "race/records.h"
#include "race/records_local.h"
#include "race/worlddata.h"
#include "special_files.h"

namespace {

WorldData World(int cars, int laps, int event = EV_RACE) {
  WorldData w;
  strcpy(w.trackname, "dundas");
  for (int i = 0; i < cars; i++) {
    w.car(i).type = i == 0 ? PLAYER_CAR : AI_CAR;
    CarEntrySetNames(&w.car(i), i == 0 ? "Alex" : "Bot", "zorvo");
  }
  w.carlist.num_cars = cars;
  w.game_opts.laps = laps;
  w.game_opts.event_type = event;
  w.game_opts.realism = RE_SIMULATION;
  w.game_opts.race_type = RT_SHORT;
  return w;
}

class Records : public rtest::ResFixture {
 protected:
  // The user folder is "c:\Config\".
  void SetUp() override {
    ResFixture::SetUp();
    ASSERT_EQ(mkdir(kernel_->file("Config").c_str(), 0755), 0);
  }
  std::string UserFile(const char* name) { return kernel_->file(std::string("Config/") + name); }
  void PutUser(const char* name, const std::vector<uint8_t>& bytes) {
    ztest::WriteFile(UserFile(name), rtest::Bytes(bytes));
  }
  void TearDown() override {
    RecordEnd();
    ResFixture::TearDown();
  }
  // Three laps of the given times for a car and its race.
  void Race(int car, float a, float b, float c, float speed = 50) {
    RecordAddLap(car, 1, a, speed);
    RecordAddLap(car, 2, b, speed + 1);
    RecordAddLap(car, 3, c, speed);
    RecordAddRace(car);
  }
  std::vector<uint8_t> Stored() {
    std::string s = ztest::ReadFile(UserFile("dundas.sco"));
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  // A board with the given race times in the short-race table of block 2.
  void StoreTable(const std::vector<float>& best_first) {
    std::vector<uint8_t> img(SCO_SIZE, 0);
    uint32_t head[2] = {SCO_SIZE, SCO_VERSION};
    memcpy(img.data(), head, 8);
    for (size_t i = 0; i < best_first.size(); i++) {
      RaceRecord r{};
      r.flags = REC_VALID | REC_PLAYER;
      r.race_time = best_first[i];
      snprintf(r.driver_name, sizeof r.driver_name, "old%d", (int)i);
      size_t slot = 9 - i;
      memcpy(&img[8 + 2 * SCO_BLOCK_SIZE + 144 + RT_SHORT * 720 + slot * 72], &r, 72);
    }
    PutUser("dundas.sco", img);
  }
  std::vector<float> Table() {
    std::vector<float> out;
    RecordFile* f = RecordFileOpen("dundas");
    f->Select(RE_SIMULATION, RT_SHORT, false);
    for (int n = 0; n < 10; n++)
      if (const RaceRecord* r = f->GetRaceRecord(n)) out.push_back(r->race_time);
    RecordFileClose(f);
    return out;
  }
};

TEST_F(Records, FirstRaceCreatesTheBoardWithThePlayerOnly) {
  WorldData w = World(2, 3);
  RecordBegin(&w);
  EXPECT_NE(Log().find("SCO file !exists or !legit; creating empty one"), std::string::npos);
  Race(0, 61.5f, 60.25f, 62.0f, 50);
  Race(1, 55, 55, 55, 70);  // the AI car is faster and never enters
  const RaceRecord* r = RecordGetRace(0);
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ(r->race_time, 183.75f);
  EXPECT_FLOAT_EQ(r->time, 60.25f);
  EXPECT_FLOAT_EQ(r->speed, 51.0f);
  EXPECT_FLOAT_EQ(RecordGetLap(0, 2)->race_time, 183.75f);
  EXPECT_STREQ(r->car_name, "Zorvo");
  EXPECT_EQ(r->flags & (REC_VALID | REC_PLAYER), REC_VALID | REC_PLAYER);
  EXPECT_EQ(RecordGetRace(1)->flags & REC_PLAYER, 0);
  RecordRaceEnd();
  EXPECT_TRUE(RecordGetRace(0)->flags & REC_NEW_RACE);
  EXPECT_TRUE(RecordGetLap(0, 2)->flags & REC_NEW_BEST);
  EXPECT_TRUE(RecordGetLap(0, 2)->flags & REC_NEW_SPEED);
  RecordEnd();
  std::vector<uint8_t> f = Stored();
  ASSERT_EQ(f.size(), (size_t)SCO_SIZE);
  EXPECT_EQ(ResReadInt(&f[0]), SCO_SIZE);
  EXPECT_EQ(ResReadInt(&f[4]), SCO_VERSION);
  // Block 2 (simulation, forward), short-race table, slot 9.
  RaceRecord slot;
  memcpy(&slot, &f[8 + 2 * SCO_BLOCK_SIZE + 144 + RT_SHORT * 720 + 9 * 72], 72);
  EXPECT_FLOAT_EQ(slot.race_time, 183.75f);
  EXPECT_STREQ(slot.driver_name, "Alex");
  EXPECT_EQ(slot.flags & REC_MARKS, 0);  // marks are not stored
  EXPECT_EQ(slot.source, -1);
  RaceRecord best;
  memcpy(&best, &f[8 + 2 * SCO_BLOCK_SIZE + 72], 72);
  EXPECT_FLOAT_EQ(best.time, 60.25f);
  EXPECT_EQ(Table(), (std::vector<float>{183.75f}));
}

TEST_F(Records, RankedInsertionIntoTheTenSlots) {
  const std::vector<float> ten = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
  struct Case {
    std::vector<float> stored;
    float time;
    std::vector<float> after;
  } cases[] = {
      {ten, 110, ten},                                                 // slower than all ten
      {ten, 109, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109}},  // equal to the tenth: enters
      {ten, 99, {99, 100, 101, 102, 103, 104, 105, 106, 107, 108}},    // a new best
      {ten, 100, {100, 100, 101, 102, 103, 104, 105, 106, 107, 108}},  // equal to the best
      {ten, 104.5f, {100, 101, 102, 103, 104, 104.5f, 105, 106, 107, 108}},
      {{100, 105}, 103, {100, 103, 105}},
      {{100, 105}, 106, {100, 105, 106}},
  };
  for (const Case& c : cases) {
    StoreTable(c.stored);
    WorldData w = World(1, 1);
    RecordBegin(&w);
    RecordAddLap(0, 1, c.time, 40);
    RecordAddRace(0);
    RecordRaceEnd();
    RecordEnd();
    EXPECT_EQ(Table(), c.after) << "new time " << c.time;
  }
  // The equal tenth pushed the old tenth out: the new record holds slot 0.
  StoreTable(ten);
  WorldData w = World(1, 1);
  RecordBegin(&w);
  RecordAddLap(0, 1, 109, 40);
  RecordAddRace(0);
  RecordRaceEnd();
  EXPECT_TRUE(RecordGetRace(0)->flags & REC_NEW_RACE);
  EXPECT_STREQ(RecordCurrentFile()->GetRaceRecord(9)->driver_name, "Alex");
}

TEST_F(Records, BestLapTiesGoToTheNewLapAndBlocksFollowTheOptions) {
  WorldData w = World(1, 2);
  w.game_opts.is_reversed = 1;
  RecordBegin(&w);
  RecordAddLap(0, 1, 70, 40);
  RecordAddRace(0);
  RecordRaceEnd();
  RecordEnd();
  std::vector<uint8_t> f = Stored();
  RaceRecord best;
  memcpy(&best, &f[8 + 5 * SCO_BLOCK_SIZE + 72], 72);  // reversed simulation: block 5
  EXPECT_FLOAT_EQ(best.time, 70);
  // The same lap time by another driver replaces it.
  CarEntrySetNames(&w.car(0), "Blake", "kestrel");
  RecordBegin(&w);
  RecordAddLap(0, 1, 70, 30);
  RecordRaceEnd();
  ASSERT_TRUE(RecordCurrentFile()->GetBestLap(0));
  EXPECT_STREQ(RecordCurrentFile()->GetBestLap(0)->driver_name, "Blake");
  EXPECT_STREQ(RecordCurrentFile()->GetMaxSpeed(0)->driver_name, "Alex");  // 40 > 30 stays
  EXPECT_EQ(RecordCurrentFile()->GetBestLap(1), nullptr);
  EXPECT_FALSE(RecordCurrentFile()->Select(3, 0, false));
  EXPECT_FALSE(RecordCurrentFile()->Select(0, 8, false));
  EXPECT_FALSE(RecordCurrentFile()->Select(-1, 0, true));
}

// Each test-track event keeps its own best runs, in its own measure: a
// braking distance never stands as a lap time, nor beside a sprint's time.
TEST_F(Records, TestTrackRunsRankInTheirEventsOwnTable) {
  auto runs = [&](int event, const std::vector<float>& values, float speed) {
    WorldData w = World(1, 1, event);
    RecordBegin(&w);
    for (size_t i = 0; i < values.size(); i++) {
      RecordAddStage(0, (int)i + 1, 1, values[i]);
      RecordAddLap(0, (int)i + 1, values[i], speed);
    }
    RecordRaceEnd();
    RecordEnd();
  };
  auto table = [&](int event) {
    std::vector<float> out;
    RecordFile* f = RecordFileOpen("dundas");
    EXPECT_TRUE(f->Select(RE_SIMULATION, RecordTableOf(RT_LONG, event), false));
    for (int n = 0; n < 10; n++)
      if (const RaceRecord* r = f->GetRaceRecord(n)) out.push_back(r->time);
    EXPECT_EQ(f->GetBestLap(0), nullptr) << "a run stands as the best lap";
    EXPECT_EQ(f->GetMaxSpeed(0), nullptr) << "a run stands as the top speed";
    RecordFileClose(f);
    return out;
  };
  runs(EV_TOZERO, {38.25f, 36.5f}, 26.666666f);
  runs(EV_ZEROTO60, {5.25f}, 26.7f);
  runs(EV_QUARTERMILE, {13.5f, 14.0f}, 44.0f);
  runs(EV_TOZERO, {37.0f}, 26.666666f);
  EXPECT_EQ(table(EV_TOZERO), (std::vector<float>{36.5f, 37.0f, 38.25f}));
  EXPECT_EQ(table(EV_ZEROTO60), (std::vector<float>{5.25f}));
  EXPECT_EQ(table(EV_QUARTERMILE), (std::vector<float>{13.5f, 14.0f}));
  EXPECT_TRUE(table(EV_RACE).empty()) << "runs in the race type's table";  // the long race's
  // The tables: a race's own race type, an event's its number.
  EXPECT_EQ(RecordTableOf(RT_LONG, EV_RACE), RT_LONG);
  EXPECT_EQ(RecordTableOf(RT_SHORT, EV_TOZERO), EV_TOZERO);
  EXPECT_EQ(RecordTableOf(RT_SHORT, 99), RT_SHORT);
}

TEST_F(Records, DuplicatesUnofficialRecordsAndRoom) {
  WorldData w = World(2, 3);
  RecordBegin(&w);
  RecordAddLapUnofficial(1, 1, 50, 10);
  RecordAddLapUnofficial(1, 1, 51, 10);  // a second unofficial one is ignored
  EXPECT_FLOAT_EQ(RecordGetLap(1, 1)->time, 50);
  EXPECT_TRUE(RecordGetLap(1, 1)->flags & REC_UNOFFICIAL);
  RecordAddLap(1, 1, 52, 11);  // the official one replaces it in place
  EXPECT_FLOAT_EQ(RecordGetLap(1, 1)->time, 52);
  EXPECT_FALSE(RecordGetLap(1, 1)->flags & REC_UNOFFICIAL);
  RecordAddLap(1, 1, 53, 11);  // a repeat of an official one is dropped
  RecordAddLapUnofficial(1, 1, 54, 11);
  EXPECT_EQ(RecordCount(1), 1);
  EXPECT_FLOAT_EQ(RecordGetLap(1, 1)->time, 52);
  // Four sectors a lap fit, for every lap of every car.
  for (int car = 0; car < 2; car++)
    for (int lap = 1; lap <= 3; lap++)
      for (int s = 1; s <= 4; s++) RecordAddStage(car, lap, s, 10.0f + (float)s);
  EXPECT_EQ(RecordCount(2), 24);
  RecordAddStage(0, 1, 5, 1);  // no such stage
  RecordAddLap(16, 1, 5, 1);   // no such car
  EXPECT_EQ(RecordCount(2), 24);
  EXPECT_EQ(RecordGetRaceTime(0), -1.0f);
  RecordClearLists();
  EXPECT_EQ(RecordCount(1), 0);
  RecordEnd();
  // Test-track runs are not bounded by the lap count; past the room they
  // are dropped with one log line.
  WorldData t = World(1, 20, EV_ZEROTO60);
  RecordBegin(&t);
  for (int run = 1; run <= 255; run++) RecordAddLap(0, run, 5.0f + (float)run * 0.01f, 27);
  EXPECT_EQ(RecordCount(1), 255);
}

TEST_F(Records, DamagedBoardIsKeptAndReplaced) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> good(SCO_SIZE, 0);
  uint32_t head[2] = {SCO_SIZE, SCO_VERSION};
  memcpy(good.data(), head, 8);
  std::vector<uint8_t> swapped = good;
  uint32_t sw[2] = {SCO_VERSION, SCO_SIZE};
  memcpy(swapped.data(), sw, 8);
  std::vector<uint8_t> nan = good;
  nan[8 + 64] = REC_VALID;
  uint32_t bits = 0x7FC00000u;
  memcpy(&nan[8 + 4], &bits, 4);
  Case cases[] = {
      {"short", std::vector<uint8_t>(good.begin(), good.begin() + 1000)},
      {"long",
       [&] {
         auto v = good;
         v.push_back(0);
         return v;
       }()},
      {"header", swapped},
      {"not a number", nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutUser("dundas.sco", c.bytes);
    RecordFile* f = RecordFileOpen("dundas.sco");  // the extension is cut off
    EXPECT_NE(Log().find("SCO file !exists or !legit"), std::string::npos);
    EXPECT_EQ(f->GetBestLap(0), nullptr);
    RecordFileClose(f);
    EXPECT_EQ(ztest::ReadFile(UserFile("dundas.sco.bad")), rtest::Bytes(c.bytes));
    EXPECT_EQ(Stored(), good);
  }
  std::string why;
  EXPECT_TRUE(RecordFileCheck(good.data(), good.size(), &why)) << why;
}

// A pipe, a folder or a link loop at the board's name: opened at once (a pipe
// is never waited on) as a damaged board that cannot be kept, so a race's
// records are not written over it.
TEST_F(Records, WhatIsNotAFileAtTheBoardsNameIsDamagedAndLeftAlone) {
  const std::string sco = UserFile("dundas.sco");
  ztest::FifoRescue rescue(kernel_->root());
  for (ztest::Special kind : ztest::kSpecials) {
    SCOPED_TRACE(ztest::SpecialName(kind));
    ASSERT_TRUE(ztest::PlaceSpecial(sco, kind));
    size_t from = Log().size();
    RecordFile* f = RecordFileOpen("dundas");
    EXPECT_EQ(f->GetBestLap(0), nullptr);
    RecordFileClose(f);
    EXPECT_NE(Log().find("Can't keep the old score file", from), std::string::npos) << Log();
    EXPECT_TRUE(ztest::SpecialIntact(sco, kind));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sco + ".bad")));
    std::filesystem::remove_all(sco);
  }
}

// A board whose entries were damaged but whose form holds is used as it is,
// and the log says so once.
TEST_F(Records, DamagedEntriesAreUsedAndSaidOnce) {
  std::vector<uint8_t> good(SCO_SIZE, 0);
  uint32_t head[2] = {SCO_SIZE, SCO_VERSION};
  memcpy(good.data(), head, 8);
  RaceRecord r{};
  r.flags = REC_VALID | REC_PLAYER;
  r.time = 83.5f;
  r.speed = 51.0f;
  r.race_time = 260.25f;
  r.day = 16, r.month = 12, r.year = 2026;
  r.source = -1;
  snprintf(r.driver_name, sizeof r.driver_name, "Alex");
  snprintf(r.car_name, sizeof r.car_name, "zorvo");
  const size_t at = 8 + 2 * SCO_BLOCK_SIZE + 144 + RT_SHORT * 720 + 9 * 72;
  memcpy(&good[at], &r, 72);
  auto flip = [&](std::vector<size_t> offs) {
    std::vector<uint8_t> b = good;
    for (size_t o : offs) b[o] = (uint8_t)~b[o];
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string said;  // empty: nothing said
  } cases[] = {
      {"sound", good, ""},
      {"flags", flip({at + 64}),
       "1 damaged entry, used as they are (the first at " + std::to_string(at) + ": an empty slot that is not blank)"},
      {"time", flip({at + 7}), "a time out of range"},
      {"two: flags and a blank slot", flip({at + 64, 8 + 100}), "2 damaged entries"},
      {"month", flip({at + 3}), "a bad date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutUser("dundas.sco", c.bytes);
    size_t from = Log().size();
    RecordFile* f = RecordFileOpen("dundas");
    RecordFileClose(f);
    std::string log = Log().substr(from);
    EXPECT_EQ(log.find("SCO file !exists or !legit"), std::string::npos) << log;
    if (c.said.empty()) {
      EXPECT_EQ(log.find("damaged entr"), std::string::npos) << log;
      continue;
    }
    EXPECT_NE(log.find("dundas.sco: "), std::string::npos) << log;
    EXPECT_NE(log.find(c.said), std::string::npos) << log;
    size_t first = log.find("damaged entr");
    EXPECT_EQ(log.find("damaged entr", first + 1), std::string::npos) << log;
  }
}

TEST_F(Records, UnwritableFolderIsLoggedNotFatal) {
  ASSERT_EQ(rmdir(kernel_->file("Config").c_str()), 0);
  WorldData w = World(1, 1);
  RecordBegin(&w);
  RecordAddLap(0, 1, 70, 40);
  RecordAddRace(0);
  RecordRaceEnd();
  EXPECT_FALSE(RecordCurrentFile()->Flush());
  EXPECT_NE(Log().find("Can't create SCO"), std::string::npos);
  RecordEnd();
}

// The post-race screen reads its standings, date and lap breakdown from the
// records, marks included; a car that did not finish is a DNF row.
TEST_F(Records, PostRaceRowsComeFromTheRecords) {
  WorldData w = World(2, 3);
  RecordBegin(&w);
  for (int lap = 1; lap <= 2; lap++) RecordAddStage(0, lap, 1, 20.0f);
  Race(0, 61.5f, 60.25f, 62.0f, 50);
  RecordRaceEnd();
  PostRaceSetSource(*PostRaceRecordsSource());
  PostRaceSource s = *PostRaceRecordsSource();
  PostRaceRow row{};
  ASSERT_TRUE(s.RaceRow(0, &row));
  EXPECT_STREQ(row.driver, "Alex");
  EXPECT_FLOAT_EQ(row.race_time, 183.75f);
  EXPECT_FLOAT_EQ(row.best_lap, 60.25f);
  EXPECT_FLOAT_EQ(row.top_speed, 51.0f);
  EXPECT_TRUE(row.flags & REC_NEW_RACE);
  EXPECT_GE(row.year, 2000);
  EXPECT_TRUE(row.month >= 1 && row.month <= 12 && row.day >= 1 && row.day <= 31);
  PostRaceLap lap{};
  ASSERT_TRUE(s.LapRow(0, 2, &lap));
  EXPECT_FLOAT_EQ(lap.time, 60.25f);
  EXPECT_FLOAT_EQ(lap.top_speed, 51.0f);
  EXPECT_TRUE(lap.flags & REC_NEW_BEST);
  EXPECT_FALSE(s.LapRow(0, 4, &lap));
  EXPECT_EQ(PostRaceCountLaps(0), 2);
  ASSERT_TRUE(s.RaceRow(1, &row)) << "the race end gives a car without a finish its row";
  EXPECT_LE(row.race_time, 0.0f) << "shown as DNF";
  EXPECT_FALSE(s.RaceRow(5, &row)) << "no such car in the race";
}

}  // namespace
