/*
 * Plays a career event from a script. Doubles of the pre-race screen, the race session, the
 * results page and the clock take their answers from static members a test fills, and the screen
 * and session doubles log what they were handed. SetUp installs them and empties the script, so a
 * test fills it afterwards; TearDown restores the default services.
 */
#include "career_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ai/drivers.h"
#include "race/racelists.h"
#include "race/racesetup.h"
#include "race/racesetup_local.h"
#include "test_services.h"
#include "testutil.h"
#include "useful/file.h"
#include "useful/random.h"
#include "useful/resource.h"

namespace careertest {

std::vector<int> CareerTest::prerace, CareerTest::finish, CareerTest::results_shown;
float CareerTest::player_lap = -1.0f;
uint32_t CareerTest::race_ms = 0;
std::vector<std::string> CareerTest::calls;
std::vector<WorldData> CareerTest::races;

namespace {

uint32_t g_now = 0;

int PreRace(WorldData* w, bool tested, void*, bool qualify, const float* times, const PrizeTable*) {
  CareerTest::calls.push_back(std::string("prerace") + (qualify ? " qualify" : "") + (times ? " times" : "") +
                              (tested ? " tested" : ""));
  (void)w;
  // A script that has run out backs out of the event, and front() is never called on an empty
  // vector.
  if (CareerTest::prerace.empty()) return PRERACE_BACK;
  int r = CareerTest::prerace.front();
  CareerTest::prerace.erase(CareerTest::prerace.begin());
  return r;
}

void Session(WorldData* w, RaceResults* results, RaceEndStep end_step) {
  // Stored by value, so a later change to the caller's record does not alter what the test
  // inspects.
  CareerTest::races.push_back(*w);
  CareerTest::calls.push_back(std::string(w->num_cars() == 1 ? "solo" : "race") + (results ? " results" : "") +
                              (end_step ? " step" : ""));
  if (results) {
    *results = RaceResults{};
    results->num_cars = w->num_cars();
    for (int i = 0; i < w->num_cars(); ++i) {
      // Slots past the end of the script get 0, did not finish: with finish {3, 1} and eight cars,
      // slots 2 to 7 get 0.
      results->car[i].position = i < (int)CareerTest::finish.size() ? CareerTest::finish[i] : 0;
      results->car[i].best_lap = w->num_cars() == 1 ? CareerTest::player_lap : 80.0f;
    }
  }
  // A session given an end step leaves the fake clock alone.
  if (!end_step) g_now += CareerTest::race_ms;
}

bool SetupBegin(WorldData*) {
  CareerTest::calls.push_back("setup begin");
  return true;
}
void SetupEnd(WorldData*) { CareerTest::calls.push_back("setup end"); }
void Results(int place) { CareerTest::results_shown.push_back(place); }
uint32_t Now() { return g_now; }

}  // namespace

void CareerTest::SetUp() {
  UiTest::SetUp();
  // The links go into the working directory under bare names; symlink fails if the name already
  // exists there.
  for (const char* f : {"zorvo.car", "drivers.res"})
    ASSERT_EQ(symlink((std::string(ZORVO_DATA_DIR) + "/" + f).c_str(), f), 0) << f;
  ResourceSetLoad("drivers.res");
  RaceListsBegin();
  RandomBegin();
  RandomSeed(1802, 9373);
  AIDriversBegin();
  FileMakePath(ResourceUserFolder());
  RaceSetupSetServices(ztest::TestRaceSetupServices());
  CareerSetRaceServices(CareerRaceServices{PreRace, Session, SetupBegin, SetupEnd, Results, Now});
  prerace.clear();
  finish.clear();
  calls.clear();
  races.clear();
  results_shown.clear();
  player_lap = -1.0f;
  race_ms = 0;
  g_now = 0;
}

void CareerTest::TearDown() {
  CareerSetRaceServices(CareerRaceServicesDefault());
  CareerReleaseSeason();
  AIDriversEnd();
  RandomEnd();
  RaceListsEnd();
  ResourceSetUnload("drivers.res");
  UiTest::TearDown();
}

void CareerTest::StartCareer(const char* name, int level) {
  CareerReset(0);
  CareerNewRecord(&CareerGetInfo(), name, 1, true);
  CareerLoadSeason(level);
  // Must come last: with the saved copy equal to the record, the career counts as unchanged until
  // the test alters it.
  CareerSavedCopy() = CareerGetInfo();
}

void CareerTest::AdvanceMs(uint32_t ms) { g_now += ms; }

std::string CareerTest::SaveBytes(int slot) {
  char host[1024];
  if (!FileHostPath(CareerFileName(slot), host, sizeof host)) return "";
  FILE* f = fopen(host, "rb");
  if (!f) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

void CareerTest::WriteBytes(int slot, const std::string& bytes) {
  char dir[1024];
  // No separator is added, so the user folder's string must end in one.
  snprintf(dir, sizeof dir, "%scareer", ResourceUserFolder());
  FileMakeDir(dir);
  char host[1024];
  // A failed ASSERT returns from this function only; the calling test runs on.
  ASSERT_TRUE(FileHostPath(CareerFileName(slot), host, sizeof host));
  FILE* f = fopen(host, "wb");
  ASSERT_TRUE(f);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

}  // namespace careertest
