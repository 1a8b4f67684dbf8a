// One event of the career's season (qualifying, the race, booking the
// outcome, the season's end) and the career's free testing drives.
#pragma once

#include "frontend/frontend_api.h"
#include "race/race_api.h"

struct SeasonEvent;

// What the event run calls around it: the real screens and race by default;
// tests put doubles in their place.
struct CareerRaceServices {
  int (*PreRaceScreen)(WorldData* w, bool tested, void* upgrades, bool qualify, const float* times,
                       const PrizeTable* prizes);
  void (*RaceSession)(WorldData* w, RaceResults* results, RaceEndStep end_step);
  bool (*RaceSetupBegin)(WorldData* w);
  void (*RaceSetupEnd)(WorldData* w);
  void (*Results)(int place);  // the standings after a race (-1) or a season (0..7)
  uint32_t (*NowMs)();
};
// test seam: the career runs its races through the real race flow by default; tests replace it with a stand-in race
void CareerSetRaceServices(const CareerRaceServices& s);
const CareerRaceServices& CareerRaceServicesDefault();
// The career's clock (milliseconds) from the services.
uint32_t CareerNowMs();

// True when the player left without racing; false once the event was raced.
bool CareerRunEvent(int index);
void CareerTestSession(const char* track, bool reversed);
// Puts the first 8 entries in grid order (fatal before qualifying).
void CareerOrderGrid(WorldData* w);
void CareerPlayerPrize(const SeasonEvent& event, const RaceResults& results, const int32_t* grid);
// Books a raced event's results (by grid position) and advances the week.
void CareerBookRace(const SeasonEvent& event, int index, const RaceResults& results);
// After the last event: award, prize, results, promotion, the next season.
void CareerSeasonEnd();
// Qualifying times from the player's best lap (-1 none) for the event's
// track: the drivers' offsets, a random factor each, sorted into the grid.
void CareerQualify(const char* track, bool reversed, float player_time);
