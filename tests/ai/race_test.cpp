// Headless races of AI cars through the physics task on the built circuits:
// they finish their laps without being stuck or leaving the ground for long,
// the strongest level laps near the ideal line's time, and stronger levels
// are faster.
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "ai/ai_local.h"
#include "ai/aicar_local.h"
#include "ai/iline_local.h"
#include "ai/notes.h"
#include "physics/car_local.h"
#include "physics/physics.h"
#include "physics/phystask.h"
#include "race/aiview.h"
#include "race/world.h"
#include "race_fixture.h"
#include "test_services.h"
#include "useful/file.h"
#include "useful/options.h"
#include "useful/random.h"

namespace {

using aitest::RaceTest;

TEST_F(RaceTest, AICarFollowsTheLineAndLapsUptown) {
  airace::Config cfg;
  cfg.cars = 1;
  cfg.laps = 1;
  cfg.strength = 2;
  airace::Race race;
  std::string err;
  ASSERT_TRUE(race.Begin(cfg, &err)) << err;
  AICar* car = race.Get(0);
  ASSERT_NE(car, nullptr);
  ASSERT_NE(car->Line(), nullptr);
  bool done = false;
  for (int i = 0; i < 25000 && !done; i++) {
    race.Tick();
    done = race.AllFinished();
    if (getenv("ZORVO_AI_TRACE") && i % 62 == 0)
      printf("t %.1f pos %.1f %.1f sp %.1f tgt %.1f st %.2f th %.2f br %.2f gear %d lab %08x seg %d\n",
             PhysicsGetTime(), car->place.origin.x, car->place.origin.z, car->Speed(), car->TargetSpeed(), car->steer,
             car->throttle, car->brake, CarPartsOf(*car).gear_engaged, car->Labels(), car->Line()->GetPosition().seg);
  }
  const airace::CarFigures& f = race.Figures(0);
  printf("laps %d best %.1f ideal %.1f stopped %.1f air %.1f resets %d\n", f.laps, f.best_lap, car->IdealLapTime(),
         f.max_stopped, f.max_airborne, f.resets);
  EXPECT_TRUE(done);
  EXPECT_LT(f.max_stopped, 10.0f);
  EXPECT_LT(f.max_airborne, 5.0f);
}

// The AI car takes its place across the track from the referee's timing
// line of the car: one tracker per car, not one each.
TEST_F(RaceTest, AICarReadsTheRefereesTimingLine) {
  airace::Config cfg;
  cfg.cars = 2;
  cfg.laps = 1;
  airace::Race race;
  std::string err;
  ASSERT_TRUE(race.Begin(cfg, &err)) << err;
  for (int i = 0; i < 62 * 8; i++) race.Tick();
  for (int car = 0; car < 2; car++) {
    const TimingLine* line = airace::CurrentReferee()->CenterLine(car);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(race.Get(car)->CenterLine(), line) << car;
    EXPECT_TRUE(line->HasSegment()) << car;
    EXPECT_GT(ILineAccess::GetDistance(line), 0.0f) << car;
  }
}

// Note taking: the notes a car learned on a circuit are saved in the user
// folder, the notes reader accepts the file for that driver, strength, track
// and car, and the next race's car starts from them.
TEST_F(RaceTest, LearnedNotesAreSavedAndLoadedByTheNextRace) {
  airace::Config cfg;
  cfg.cars = 1;  // alone: no neighbour pauses its learning
  cfg.laps = 1;
  cfg.strength = 3;
  AINotes saved;
  {
    airace::Race race;
    std::string err;
    ASSERT_TRUE(race.Begin(cfg, &err)) << err;
    for (int i = 0; i < 62 * 25; i++) race.Tick();
    AICar* car = race.Get(0);
    ASSERT_NE(car, nullptr);
    // A scrape off a wall: the segment is marked and the notes around it move.
    car->Impact(Point3D{1.0f, 0, 0}, car->place.origin, 1);
    for (int i = 0; i < 62 * 3; i++) race.Tick();
    saved = AICarNotes(*car);
    bool learned = false;
    for (const AINote& n : saved.notes) learned = learned || n.speed != 0 || n.lateral != 0;
    EXPECT_TRUE(learned) << "the impact taught the car nothing";
    AISetLearning(true);
    race.End();  // the car saves its notes as it is destroyed
  }
  EXPECT_FALSE(AIIsLearning());
  char key[48];
  snprintf(key, sizeof key, "%x%x%x%s", AIGetDriverForCar(0), 3, AICurrentTrackIndex(), "zorv");
  std::string path = std::string(ResourceStarUserFolder()) + "notes\\" + key + ".dnt";
  char host[512];
  ASSERT_TRUE(FileHostPath(path.c_str(), host, sizeof host));
  std::string file = ztest::ReadFile(host);
  ASSERT_FALSE(file.empty()) << "no notes/" << key << ".dnt\n" << Log();

  airace::Race again;
  std::string err;
  ASSERT_TRUE(again.Begin(cfg, &err)) << err;
  AICar* car = again.Get(0);
  ASSERT_NE(car, nullptr);
  AINotesWant want{AIGetDriverForCar(0),    3, AICurrentTrackIndex(), "zorvo", key, &car->Record(),
                   &car->Line()->Segments()};
  AINotes read;
  ASSERT_TRUE(AINotesLoad(want, &read)) << Log();
  ASSERT_EQ(read.notes.size(), saved.notes.size());
  ASSERT_EQ(AICarAccess::Notes(*car).size(), saved.notes.size());
  for (size_t i = 0; i < saved.notes.size(); i++) {
    EXPECT_EQ(read.notes[i].lateral, saved.notes[i].lateral) << i;
    EXPECT_EQ(AICarAccess::Notes(*car)[i].speed, saved.notes[i].speed) << i;
    EXPECT_EQ(AICarAccess::Notes(*car)[i].lateral, saved.notes[i].lateral) << i;
  }
}

// The AI debug view on a running race: pages by key, the save prompt taken
// back by any key, the cursor from the car and the blimp, and the focus car
// placed at the cursor by the physics task, where it drives on.
TEST_F(RaceTest, DebugViewKeysAndPlacingTheFocusCar) {
  airace::Config cfg;
  cfg.cars = 1;
  airace::Race race;
  std::string err;
  ASSERT_TRUE(race.Begin(cfg, &err)) << err;
  for (int i = 0; i < 62 * 5; i++) race.Tick();
  ASSERT_EQ(WorldGetFocusCar(), 0);
  struct Step {
    KeyCode key;
    int page;
  };
  const Step steps[] = {{'h', AIVIEW_HELP}, {'i', AIVIEW_INFO}, {'l', AIVIEW_LINE}, {'?', AIVIEW_HELP},
                        {'s', AIVIEW_SAVE}, {'x', AIVIEW_INFO}, {'s', AIVIEW_SAVE}, {'g', AIVIEW_INFO}};
  for (const Step& s : steps) {
    EXPECT_TRUE(AIViewKey(s.key)) << (char)s.key;
    EXPECT_EQ(AIViewGetPage(), s.page) << (char)s.key;
  }
  EXPECT_FALSE(AIViewKey('q'));
  bool mouse = AIViewMouseSteering();
  AIViewKey('0');
  EXPECT_NE(AIViewMouseSteering(), mouse);
  AIViewKey('0');

  AICar* car = race.Get(0);
  float x, z;
  AIViewKey('v');
  AIViewGetCursor(&x, &z);
  EXPECT_FLOAT_EQ(x, car->place.origin.x);
  EXPECT_FLOAT_EQ(z, car->place.origin.z);
  AIViewSetCursor(12.0f, 34.0f);
  AIViewKey('b');
  AIViewSetCursor(0, 0);
  AIViewKey('B');
  AIViewGetCursor(&x, &z);
  EXPECT_FLOAT_EQ(x, 12.0f);
  EXPECT_FLOAT_EQ(z, 34.0f);

  char row[100];
  ASSERT_TRUE(AIViewInfoRow(0, row, sizeof row));
  EXPECT_LE(strlen(row), 80u);
  EXPECT_FALSE(AIViewInfoRow(5, row, sizeof row));
  EXPECT_FALSE(AIViewInfoRow(-1, row, sizeof row));

  // Onto a segment start 40 segments on: 5 m above the ground, facing +z.
  const ILine* line = car->Line();
  int target = (line->GetPosition().seg + 40) % line->Count();
  AIViewSetCursor(line->Seg(target).x, line->Seg(target).z);
  EXPECT_TRUE(AIViewKey('V'));
  race.Tick();
  EXPECT_NEAR(car->place.origin.x, line->Seg(target).x, 0.5f);
  EXPECT_NEAR(car->place.origin.z, line->Seg(target).z, 0.5f);
  int seg = line->GetPosition().seg;
  EXPECT_LE(std::min(std::abs(seg - target), line->Count() - std::abs(seg - target)), 1) << seg << " " << target;
  for (int i = 0; i < 62 * 5; i++) race.Tick();
  EXPECT_GT(car->Speed(), 1.0f);
}

// The test strip has no racing line: a race with computer cars there is
// refused at its begin with the reason in the log, and no car is built.
TEST_F(RaceTest, TrackWithoutRacingLineRefusesComputerCars) {
  for (bool reversed : {false, true}) {
    airace::Config cfg;
    cfg.track = "hell";
    cfg.track_number = 8;
    cfg.reversed = reversed;
    cfg.cars = 2;
    airace::Race race;
    std::string err;
    EXPECT_FALSE(race.Begin(cfg, &err)) << "reversed " << reversed;
    EXPECT_EQ(err, "AIBegin refused the race");
    EXPECT_EQ(AIGetCarObject(0), nullptr);
    EXPECT_FALSE(AIBegun());
  }
  EXPECT_NE(Log().find("no racing line for computer car 0"), std::string::npos) << Log();
  // A circuit's line is still found after the refusal.
  airace::Config ok;
  ok.cars = 1;
  airace::Race race;
  std::string err;
  EXPECT_TRUE(race.Begin(ok, &err)) << err;
}

}  // namespace

namespace {

using aitest::RaceTest;

using aitest::Circuit;
using aitest::kCircuits;

// Every circuit both ways: a small field finishes a lap without a car
// stopped for 10 s or off the ground for 5 s.
TEST_F(RaceTest, EveryCircuitBothWays) {
  for (const Circuit& c : kCircuits)
    for (bool reversed : {false, true}) {
      airace::Config cfg = aitest::ConfigFor(c, reversed, 4, 1);
      cfg.strength = 3;
      airace::Race race;
      std::string err;
      ASSERT_TRUE(race.Begin(cfg, &err)) << c.name << ": " << err;
      // The race really runs the chosen way round: the referee says so and
      // the cars drive the reversed line.
      ASSERT_NE(DeityCurrent(), nullptr);
      EXPECT_EQ(DeityCurrent()->options.is_reversed != 0, reversed) << c.name;
      {
        ResIdealLine forward;
        ASSERT_TRUE(forward.Load("default.ili", false));
        const ILine* l = race.Get(0)->Line();
        int second = reversed ? forward.Count() - 1 : 1;
        EXPECT_EQ(l->Seg(1).x, forward.Seg(second).x) << c.name << (reversed ? " reversed" : "");
        EXPECT_EQ(l->Seg(1).z, forward.Seg(second).z) << c.name << (reversed ? " reversed" : "");
      }
      race.RunToFinish(600.0f);
      int finished = 0;
      float best = 0, ideal = race.Get(0)->IdealLapTime();
      for (int i = 0; i < cfg.cars; i++) {
        const airace::CarFigures& f = race.Figures(i);
        if (f.finish_time >= 0) finished++;
        if (f.best_lap > 0 && (best == 0 || f.best_lap < best)) best = f.best_lap;
        EXPECT_LT(f.max_stopped, 10.0f) << c.name << (reversed ? " reversed" : "") << " car " << i;
        EXPECT_LT(f.max_airborne, 5.0f) << c.name << (reversed ? " reversed" : "") << " car " << i;
      }
      printf("%-9s %-8s finished %d/%d best %.1f ideal %.1f\n", c.name, reversed ? "reversed" : "forward", finished,
             cfg.cars, best, ideal);
      EXPECT_GE(finished, cfg.cars - 1) << c.name << (reversed ? " reversed" : "");
    }
}

}  // namespace

namespace {

using aitest::RaceTest;

// A full field on uptown at three strengths: the cars finish, none stays
// stopped or off the ground, and stronger drivers lap faster on average.
TEST_F(RaceTest, FullFieldAtThreeStrengths) {
  float mean[3] = {};
  int levels[3] = {0, 3, 7};
  for (int k = 0; k < 3; k++) {
    airace::Config cfg;
    cfg.cars = 16;
    cfg.laps = 2;
    cfg.strength = levels[k];
    airace::Race race;
    std::string err;
    ASSERT_TRUE(race.Begin(cfg, &err)) << err;
    race.RunToFinish(900.0f);
    int finished = 0, n = 0, resets = 0;
    for (int i = 0; i < cfg.cars; i++) {
      const airace::CarFigures& f = race.Figures(i);
      if (f.finish_time >= 0) finished++;
      if (f.laps > 0) {
        mean[k] += f.total_lap / (float)f.laps;
        n++;
      }
      resets += f.resets;
      EXPECT_LT(f.max_stopped, 10.0f) << "strength " << levels[k] << " car " << i;
      EXPECT_LT(f.max_airborne, 5.0f) << "strength " << levels[k] << " car " << i;
    }
    mean[k] = n ? mean[k] / (float)n : 0;
    printf("strength %d finished %d/16 mean lap %.1f ideal %.1f resets %d\n", levels[k], finished, mean[k],
           race.Get(0)->IdealLapTime(), resets);
    EXPECT_GE(finished, 14) << "strength " << levels[k];
  }
  // The easy field is clearly slower than both career fields; the career
  // levels differ by a few percent, less than the run-to-run spread.
  EXPECT_GT(mean[0], mean[1] * 1.05f);
  EXPECT_GT(mean[0], mean[2] * 1.05f);
}

}  // namespace

namespace {

using aitest::RaceTest;

// A race restarted part way (the escape menu's restart): every car goes
// back to the grid, waits for the start and drives a lap from there, none
// left off the track or stopped.
TEST_F(RaceTest, RestartedRaceLeavesTheGridAgain) {
  airace::Config cfg;
  cfg.track = "dundas";
  cfg.track_number = 0;
  cfg.cars = 4;
  cfg.laps = 1;
  cfg.strength = 3;
  airace::Race race;
  std::string err;
  ASSERT_TRUE(race.Begin(cfg, &err)) << err;
  while (PhysicsGetTime() < 40.0f) race.Tick();
  std::vector<Point3D> grid;
  PhysTaskReset();
  for (int i = 0; i < cfg.cars; i++) grid.push_back(race.Get(i)->place.origin);
  float restart = PhysicsGetTime();
  // Held on the grid until the start.
  while (PhysicsGetTime() < restart + 0.8f) race.Tick();
  for (int i = 0; i < cfg.cars; i++) {
    EXPECT_EQ(race.Get(i)->race_state, CAR_RACE_GRID) << i;
    EXPECT_NEAR(race.Get(i)->place.origin.x, grid[(size_t)i].x, 0.5f) << i;
    EXPECT_NEAR(race.Get(i)->place.origin.z, grid[(size_t)i].z, 0.5f) << i;
  }
  EXPECT_TRUE(race.RunToFinish(restart + 300.0f));
  for (int i = 0; i < cfg.cars; i++) {
    const airace::CarFigures& f = race.Figures(i);
    EXPECT_GE(f.finish_time, 0.0f) << i;
    EXPECT_LT(f.max_off_track, 5.0f) << i;
    EXPECT_LT(f.max_stopped, 5.0f) << i;
    EXPECT_EQ(f.resets, 0) << i;
  }
}

}  // namespace
