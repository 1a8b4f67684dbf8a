// The single-race flow (menu, pre-race screen, race or test drive, back to
// the menu) and the pre-race and post-race screens around a race.
#pragma once

struct WorldData;

// Back to the main menu: false.
bool SingleRace();

// Pre-race screen results.
enum : int { PRERACE_BACK = 0, PRERACE_RACE = 1, PRERACE_TEST = 2 };

// Up to 8 {points, purse} pairs of a career event; a pair with a zero ends it.
struct PrizeTable {
  int points[8];
  int purse[8];
};

// The grid, the track and the best times; the garage can ask for a test
// drive. times (one per entry) and prizes may be null.
int PreRaceScreen(WorldData* w, bool test_drive, void* garage_extra, bool qualify, const float* times,
                  const PrizeTable* prizes);

// The results of a race: the default end step of a race session.
void PostRaceScreen(WorldData* w);

// What the post-race screen reads of the race's records, installed by the
// wiring; each answers false when there is no such record.
struct PostRaceRow {
  char driver[13];
  float race_time;  // -1 did not finish
  float best_lap;
  float top_speed;  // m/s
  int flags;        // 2 new best lap, 4 new top speed, 8 new race record
  int day, month, year;
};
struct PostRaceLap {
  float time;
  float top_speed;
  int flags;
};
struct PostRaceSource {
  bool (*RaceRow)(int car, PostRaceRow* out);
  bool (*LapRow)(int car, int lap, PostRaceLap* out);
  bool (*HasStage1)(int car, int lap);  // the lap has a stage-1 record
};
// The rows of the race records module (race/records.h).
PostRaceSource PostRaceRecordsSource();
