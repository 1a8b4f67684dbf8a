// The career's event run with a scripted pre-race screen and race.
#include <algorithm>
#include <cstring>
#include <string>

#include "ai/ai_api.h"
#include "ai/drivers.h"
#include "career_fixture.h"
#include "physics/racedefs.h"

namespace careertest {
namespace {

using CareerEvent = CareerTest;

// Finishing positions by race slot: slot g finishes g + 1.
std::vector<int> InGridOrder() { return {1, 2, 3, 4, 5, 6, 7, 8}; }

TEST_F(CareerEvent, BackingOutBeforeQualifyingChangesNothing) {
  StartCareer();
  CareerInfo before = CareerGetInfo();
  prerace = {PRERACE_BACK};
  EXPECT_TRUE(CareerRunEvent(0));
  EXPECT_EQ(memcmp(&CareerGetInfo(), &before, sizeof before), 0);
  EXPECT_TRUE(CareerGetSeason()) << "the season is loaded again";
  EXPECT_EQ(calls, (std::vector<std::string>{"setup begin", "prerace qualify", "setup end"}));
}

TEST_F(CareerEvent, QualifyingSortsTheGridAndTheRaceIsBookedByGridPosition) {
  StartCareer();
  CareerInfo& c = CareerGetInfo();
  const SeasonEvent ev = CareerGetSeason()->events[0];
  // Qualify with a lap faster than anybody, then race: the player is on
  // pole, drives race slot 0 and its results are the player's.
  player_lap = 1.0f;
  prerace = {PRERACE_TEST, PRERACE_RACE, PRERACE_RACE};
  finish = {3, 1, 2, 0, 4, 5, 6, 7};
  race_ms = 95500;
  EXPECT_FALSE(CareerRunEvent(0));
  ASSERT_EQ(races.size(), 3u);
  EXPECT_EQ(races[0].num_cars(), 1) << "the test drive is the player alone";
  EXPECT_EQ(races[1].num_cars(), 1);
  EXPECT_EQ(races[1].game_opts.laps, 1) << "qualifying is one lap";
  const WorldData& race = races[2];
  ASSERT_EQ(race.num_cars(), 8);
  EXPECT_EQ(race.car(0).type, PLAYER_CAR);
  EXPECT_STREQ(race.car(0).driver_name, "Tester");
  EXPECT_EQ(race.car(0).paint, CarEntryCustomPaint(8));
  EXPECT_EQ(race.game_opts.race_type, RT_AMATEUR);
  EXPECT_EQ(race.game_opts.ai_strength, 3);
  EXPECT_EQ(race.game_opts.field, FI_THEPACK);
  EXPECT_EQ(race.game_opts.laps, ev.laps);
  EXPECT_EQ(calls[1], "prerace qualify");
  EXPECT_EQ(calls.back(), "setup end");
  // The race's slot g is driven by the driver of grid position g.
  int grid[8];
  for (int g = 0; g < 8; ++g) {
    grid[g] = -1;
    for (int d = 0; d < 8; ++d)
      if (strcmp(race.car(g).driver_name, CareerDriverName(d)) == 0) grid[g] = d;
    ASSERT_GE(grid[g], 0) << g;
  }
  EXPECT_EQ(grid[0], CAREER_PLAYER);
  // Booked by grid: slot g's place goes to driver grid[g].
  EXPECT_EQ(c.standings[CAREER_PLAYER].results[0], 3);
  EXPECT_EQ(c.standings[CAREER_PLAYER].points, ev.points[2]);
  EXPECT_EQ(c.funds, ev.prize[2]);
  EXPECT_EQ(c.standings[grid[1]].results[0], 1);
  EXPECT_EQ(c.standings[grid[1]].place, 0);
  EXPECT_EQ(c.standings[grid[3]].results[0], 0) << "did not finish";
  EXPECT_EQ(c.standings[grid[3]].points, 0);
  EXPECT_EQ(c.qualify_info.grid[3], 3) << "the grid is back in driver order";
  EXPECT_EQ(c.event, 1);
  EXPECT_EQ(c.week, 1);
  EXPECT_EQ(c.qualify_info.qualified, 0);
  EXPECT_EQ(c.seconds_played, 95) << "only the race counts";
  EXPECT_EQ(results_shown, std::vector<int>{-1});
  EXPECT_TRUE(CareerUnsaved());
}

TEST_F(CareerEvent, DriversWithoutATimeQualifyWith300AndTiesKeepDriverOrder) {
  StartCareer();
  // No qualifying lap: 300 s, behind every driver with a time.
  CareerQualify("uptown", false, -1.0f);
  const CareerQualifyInfo& q = CareerGetInfo().qualify_info;
  EXPECT_EQ(q.qualified, 1);
  EXPECT_FLOAT_EQ(q.times[7], 300.0f);
  int last = -1;
  for (int g = 0; g < 8; ++g)
    if (q.times[g] == 300.0f) {
      EXPECT_GT(q.grid[g], last) << "ties keep driver order";
      last = q.grid[g];
    }
  // A track the table does not know gives nobody a time.
  CareerQualify("nowhere", true, 90.0f);
  EXPECT_EQ(q.grid[0], CAREER_PLAYER);
  for (int g = 1; g < 8; ++g) EXPECT_EQ(q.grid[g], g - 1);
}

// The computer drivers qualify on their lap times of the track: a player's
// lap 5% slower than the fastest of them does not take pole, in any class
// and on any circuit either way round, while one 5% faster does.
TEST_F(CareerEvent, AComputerDriversTimeBeatsALapFivePercentSlower) {
  const char* circuits[] = {"dundas", "kenyon", "uptown", "nfield", "hastings", "heaven", "limbo", "bemidji"};
  for (int level = 0; level < 4; level++) {
    StartCareer("Tester", level);
    for (int t = 0; t < 8; t++)
      for (bool reversed : {false, true}) {
        const int entry = t + (reversed ? 8 : 0);
        float fastest = 1e9f;
        for (int d = 0; d < CAREER_DRIVERS - 1; d++) {
          float lap = CareerGetDriver(d)->track[entry].lap_time;
          ASSERT_GT(lap, 0.0f) << "a driver without a time on " << circuits[t];
          fastest = std::min(fastest, lap + AIGetFirstLapAdd(entry));
        }
        const std::string where =
            std::string(circuits[t]) + (reversed ? " reversed" : "") + " class " + std::to_string(level);
        CareerQualify(circuits[t], reversed, 1.05f * fastest);
        const CareerQualifyInfo& q = CareerGetInfo().qualify_info;
        EXPECT_NE(q.grid[0], CAREER_PLAYER) << where;
        EXPECT_LT(q.times[0], 300.0f) << where;
        CareerQualify(circuits[t], reversed, 0.95f * fastest);
        EXPECT_EQ(q.grid[0], CAREER_PLAYER) << where;
      }
  }
}

TEST_F(CareerEvent, BackingOutAfterQualifyingKeepsTheGridForTheNextAttempt) {
  StartCareer();
  player_lap = 500.0f;  // slower than everybody with a time
  prerace = {PRERACE_RACE, PRERACE_BACK};
  EXPECT_TRUE(CareerRunEvent(0));
  CareerQualifyInfo q = CareerGetInfo().qualify_info;
  EXPECT_EQ(q.qualified, 1);
  prerace = {PRERACE_BACK};
  calls.clear();
  EXPECT_TRUE(CareerRunEvent(0));
  EXPECT_EQ(calls[1], "prerace times") << "the race button now starts the race";
  EXPECT_EQ(memcmp(&q, &CareerGetInfo().qualify_info, sizeof q), 0);
}

// Runs every event of the loaded season, the player finishing `place` each time.
void RunSeason(int player_place) {
  int events = CareerGetSeason()->num_events;
  for (int i = 0; i < events; ++i) {
    CareerTest::player_lap = 1.0f;  // pole: race slot 0
    CareerTest::prerace = {PRERACE_RACE, PRERACE_RACE};
    std::vector<int> f = InGridOrder();
    std::swap(f[0], f[(size_t)player_place - 1]);
    CareerTest::finish = f;
    ASSERT_FALSE(CareerRunEvent(CareerGetInfo().event));
  }
}

TEST_F(CareerEvent, AChampionIsPaidAwardedAndPromotedAndTheNewSeasonStartsInDriverOrder) {
  StartCareer();
  const SeasonInfo amateur = *CareerGetSeason();
  int prizes = 0;
  for (int i = 0; i < amateur.num_events; ++i) prizes += amateur.events[i].prize[0];
  RunSeason(1);
  CareerInfo& c = CareerGetInfo();
  EXPECT_EQ(c.funds, prizes + amateur.season_prize[0]);
  EXPECT_EQ(c.level, CLASS_CLUB);
  EXPECT_EQ(c.awards[0][0], AWARD_FIRST);
  EXPECT_EQ(c.awards[1][0], AWARD_PROMOTED);
  EXPECT_TRUE(CareerPromoted());
  EXPECT_EQ(c.season, 1);
  EXPECT_EQ(c.event, 0);
  EXPECT_EQ(c.week, 0);
  for (int d = 0; d < 8; ++d) {
    EXPECT_EQ(c.standings[d].points, 0);
    EXPECT_EQ(c.standings[d].place, d);
  }
  std::vector<int> want(amateur.num_events - 1, -1);
  want.push_back(0);
  EXPECT_EQ(results_shown, want) << "race results, then the season's";
  EXPECT_EQ(CareerGetSeason()->num_events, CareerGetSeason()->num_events);
}

TEST_F(CareerEvent, ALowerPlaceEarnsItsPrizeAndAGTChampionStaysInGT) {
  StartCareer("Tester", CLASS_GT);
  RunSeason(5);
  CareerInfo& c = CareerGetInfo();
  EXPECT_EQ(c.level, CLASS_GT);
  EXPECT_EQ(c.awards[CLASS_GT][0], AWARD_FINISHED);
  EXPECT_FALSE(CareerPromoted());
  CareerReset(0);
  StartCareer("Tester", CLASS_GT);
  RunSeason(1);
  EXPECT_EQ(CareerGetInfo().level, CLASS_GT);
  EXPECT_EQ(CareerGetInfo().awards[CLASS_GT][0], AWARD_FIRST);
  EXPECT_EQ(CareerGetInfo().awards[CLASS_GT][1], 0) << "no promotion out of GT";
  EXPECT_FALSE(CareerPromoted());
  EXPECT_TRUE(CareerGetSeason());
}

TEST_F(CareerEvent, ASaveInTheMiddleOfASeasonGivesTheSameCareer) {
  StartCareer();
  player_lap = 1.0f;
  prerace = {PRERACE_RACE, PRERACE_RACE};
  finish = {2, 1, 3, 4, 5, 6, 7, 8};
  ASSERT_FALSE(CareerRunEvent(0));
  prerace = {PRERACE_RACE, PRERACE_BACK};  // qualified for the next, not raced
  ASSERT_TRUE(CareerRunEvent(1));
  ASSERT_TRUE(CareerWriteFile(0, CareerGetInfo()));
  CareerInfo now = CareerGetInfo();
  CareerInfo back;
  ASSERT_TRUE(CareerReadFile(0, &back));
  EXPECT_EQ(memcmp(&back, &now, sizeof now), 0);
}

}  // namespace
}  // namespace careertest
