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
// wiring: the rows of the race records module (race/records.h).
struct PostRaceSource;
const PostRaceSource* PostRaceRecordsSource();
