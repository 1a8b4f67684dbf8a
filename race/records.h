// Race records: the laps, stages and races a referee reports during a race,
// and the track's score file (".sco" in the user folder) with its best lap,
// top speed and ten best race times per race type, realism and direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct WorldData;

// ---------------------------------------------------------------- records

enum {
  REC_VALID = 0x01,
  REC_NEW_BEST = 0x02,   // new best lap (lap record), best stage of its car (stage record)
  REC_NEW_SPEED = 0x04,  // new top speed
  REC_NEW_RACE = 0x08,   // entered the race table
  REC_PLAYER = 0x10,     // a player car of this machine
  REC_UNOFFICIAL = 0x20,
  REC_MARKS = REC_NEW_BEST | REC_NEW_SPEED | REC_NEW_RACE,
};

// One record (72 bytes, as stored in the score file).
struct RaceRecord {
  uint16_t year;
  uint8_t day;
  uint8_t month;
  float time;       // lap time, stage time, or the best lap of a race record
  float speed;      // lap top speed, or the race's top speed
  float race_time;  // -1 for a car that did not finish
  char driver_name[13];
  char car_name[33];
  int16_t source;  // list index while merging; -1 stored
  uint8_t flags;
  uint8_t car;
  uint8_t split;  // stage 1..4, or 250
  uint8_t lap;    // lap number, or 250 for a race record
  int32_t race_type;
};
static_assert(sizeof(RaceRecord) == 72);
static_assert(offsetof(RaceRecord, time) == 4 && offsetof(RaceRecord, race_time) == 12);
static_assert(offsetof(RaceRecord, driver_name) == 16 && offsetof(RaceRecord, car_name) == 29);
static_assert(offsetof(RaceRecord, source) == 62 && offsetof(RaceRecord, flags) == 64);
static_assert(offsetof(RaceRecord, split) == 66 && offsetof(RaceRecord, race_type) == 68);

// The race-type table of a score-file block that a race's results go to:
// its race type, or for a test-track event the event's own number (the
// test track races no race type, and each event keeps its runs apart).
int RecordTableOf(int race_type, int event_type);

// ---------------------------------------------------------------- per race

// Empties and sizes the lists for the race, opens the track's score file and
// selects the race's block and table, takes today's date.
void RecordBegin(const WorldData* w);
void RecordEnd();
// A restart: the lists become empty (physics task).
void RecordClearLists();
// At the switch to post-race: race records for every car, merged into the
// score file with the new marks, file written.
void RecordRaceEnd();

const RaceRecord* RecordGetRace(int car);
const RaceRecord* RecordGetLap(int car, int lap);
const RaceRecord* RecordGetStage(int car, int lap, int stage);
// The first official race record's time, else the last unofficial one's; -1.
float RecordGetRaceTime(int car);
// The car's race time and best lap; false without a race record.
bool RecordGetRaceTimes(int car, float* race_time, float* best_lap);
const RaceRecord* RecordAt(int list, int i);
