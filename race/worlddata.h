// The race setup record: the track, the cars with their drivers, setups and
// paint, and the race options. Its bytes are a file format (the head of
// every replay) and travel on the network, so the layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "physics/physics_api.h"

constexpr int MAX_CAR_ENTRY = 16;
constexpr int WORLDDATA_VERSION = 3;
constexpr int WORLDDATA_SIZE = 3284;
constexpr int CARENTRY_SETUP_SIZE = 140;  // the setup values of a CarSetup
constexpr int CARENTRY_DRIVER_SIZE = 13;
constexpr int CARENTRY_CAR_SIZE = 35;
constexpr int TRACKNAME_SIZE = 32;
// Car names of the car list are at most this long (32-byte slots).
constexpr int CAR_NAME_MAX = 31;
// The most laps a race may have (the record lists hold cars x laps).
constexpr int MAX_RACE_LAPS = 100;

// One car of a race (200 bytes).
struct CarEntry {
  int32_t type;                            // PLAYER_CAR, AI_CAR, NET_CAR, GHOST_CAR
  char driver_name[CARENTRY_DRIVER_SIZE];  // at most 12 characters
  char car_name[CARENTRY_CAR_SIZE];        // car file name without extension
  unsigned char setup[CARENTRY_SETUP_SIZE];
  // 0 or more: a built-in paint (an AI car carries its driver index);
  // negative: a paint-kit slot n, stored as -1 - n (CarEntryCustomPaint).
  int32_t paint;
  int32_t horn_ball;  // 1 when the developer horn ball applies to this car
};
static_assert(sizeof(CarEntry) == 200);
static_assert(offsetof(CarEntry, driver_name) == 4);
static_assert(offsetof(CarEntry, car_name) == 17);
static_assert(offsetof(CarEntry, setup) == 52);
static_assert(offsetof(CarEntry, paint) == 192);
static_assert(offsetof(CarEntry, horn_ball) == 196);

inline int32_t CarEntryCustomPaint(int slot) { return -1 - slot; }

// The car list of a race (3204 bytes).
struct CarList {
  CarEntry car[MAX_CAR_ENTRY];
  int32_t num_cars;  // entries in use, 0..16
};
static_assert(sizeof(CarList) == 3204);
static_assert(offsetof(CarList, num_cars) == 3200);

// The race setup record (3284 bytes, version 3). Constructed zero-filled
// with its version and size set.
struct WorldData {
  int32_t version;
  int32_t size;
  char trackname[TRACKNAME_SIZE];  // column 0 of tracks.tab, e.g. "uptown"
  CarList carlist;
  GameOptions game_opts;

  WorldData();
  bool is_valid_version() const { return version == WORLDDATA_VERSION && size == WORLDDATA_SIZE; }
  CarEntry& car(int i) { return carlist.car[i]; }
  const CarEntry& car(int i) const { return carlist.car[i]; }
  int num_cars() const { return carlist.num_cars; }
};
static_assert(sizeof(WorldData) == WORLDDATA_SIZE);
static_assert(offsetof(WorldData, trackname) == 8);
static_assert(offsetof(WorldData, carlist) == 40);
static_assert(offsetof(WorldData, carlist.num_cars) == 3240);
static_assert(offsetof(WorldData, game_opts) == 3244);

// What a race hands back to a caller that asks for it (196 bytes).
struct RaceResultCar {
  int32_t position;  // 1-based finishing position, 0 when the car did not finish
  float race_time;   // seconds, -1 when the car did not finish
  float best_lap;    // seconds, -1 without a timed lap
};
struct RaceResults {
  int32_t num_cars;
  RaceResultCar car[MAX_CARS];
};
static_assert(sizeof(RaceResultCar) == 12);
static_assert(sizeof(RaceResults) == 196);

// Fills a car entry's names, cut to fit and zero-filled.
void CarEntrySetNames(CarEntry* e, const char* driver, const char* car);

// ---------------------------------------------------------------- validation
// One check for every record that comes from outside (a replay file, the
// network, a ghost file): nothing may use its names, counts, types or
// ranges before it passed. False with the reason of the first fault.

// The options of a race: every value in its range, an event type that has a
// referee, a lap count of 1..MAX_RACE_LAPS.
bool GameOptionsValidate(const GameOptions& o, std::string* why);
// One car entry: a known type, terminated names (the car name a plain file
// name), finite setup values, the wheel lock in 0.01..1.01, the aero kit
// 0..2, the horn-ball flag 0 or 1.
bool CarEntryValidate(const CarEntry& e, std::string* why);
// A whole record: version and size, the track name, 0..16 cars, each entry
// in use, at most one ghost car and only as the last entry, the options.
bool WorldDataValidate(const WorldData& wd, std::string* why);
// A name that may become part of a file name: 1..max printable characters
// that pass ResourceNameIsPlain, and not ".".
bool RaceNameIsPlain(const char* name, size_t max);
