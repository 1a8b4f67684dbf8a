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
constexpr uint8_t REC_NO_SPLIT = 250;  // split of lap and race records, lap of race records

// One record (72 bytes, as stored in the score file).
struct RaceRecord {
  uint16_t year;
  uint8_t day;
  uint8_t month;
  float time;        // lap time, stage time, or the best lap of a race record
  float speed;       // lap top speed, or the race's top speed
  float race_time;   // -1 for a car that did not finish
  char driver_name[13];
  char car_name[33];
  int16_t source;    // list index while merging; -1 stored
  uint8_t flags;
  uint8_t car;
  uint8_t split;     // stage 1..4, or 250
  uint8_t lap;       // lap number, or 250 for a race record
  int32_t race_type;
};
static_assert(sizeof(RaceRecord) == 72);
static_assert(offsetof(RaceRecord, time) == 4 && offsetof(RaceRecord, race_time) == 12);
static_assert(offsetof(RaceRecord, driver_name) == 16 && offsetof(RaceRecord, car_name) == 29);
static_assert(offsetof(RaceRecord, source) == 62 && offsetof(RaceRecord, flags) == 64);
static_assert(offsetof(RaceRecord, split) == 66 && offsetof(RaceRecord, race_type) == 68);

// ---------------------------------------------------------------- score file

constexpr int SCO_SIZE = 35432;
constexpr int SCO_VERSION = 3;
constexpr int SCO_BLOCKS = 6;          // realism + 3 x reversed
constexpr int SCO_BLOCK_SIZE = 5904;
constexpr int SCO_RACE_TYPES = 8;
constexpr int SCO_TABLE_SLOTS = 10;    // slot 9 the best, slot 0 the tenth
static_assert(8 + SCO_BLOCKS * SCO_BLOCK_SIZE == SCO_SIZE);
static_assert(144 + SCO_RACE_TYPES * SCO_TABLE_SLOTS * 72 == SCO_BLOCK_SIZE);

struct ScoBlock {
  RaceRecord top_speed;
  RaceRecord best_lap;
  RaceRecord table[SCO_RACE_TYPES][SCO_TABLE_SLOTS];
};
static_assert(sizeof(ScoBlock) == SCO_BLOCK_SIZE);

class RecordFile {
 public:
  // Reads "<user folder><track>.sco" (a three-letter extension of the track
  // name cut off). A missing file starts empty and is written at once; a
  // short, foreign or damaged one is kept as "<name>.sco.bad" before an
  // empty board replaces it (if it cannot be kept, it is not written over).
  explicit RecordFile(const char* track);
  // A board read from given bytes (tests): not written anywhere.
  RecordFile(const void* data, size_t n, std::string* why);
  ~RecordFile();

  // Block realism + 3 x reversed and the race type; false (selection
  // unchanged) for a value out of range.
  bool Select(int realism, int race_type, bool reversed);
  // The n-th best (0..9) of the selected table, or null.
  const RaceRecord* GetRaceRecord(int n) const;
  const RaceRecord* GetBestLap(int n) const;
  const RaceRecord* GetMaxSpeed(int n) const;
  // Nothing in the game calls this; kept with the rest of the interface.
  void ClearBlock();
  // Writes when changed (marks and merge indexes cleared first); false when
  // the file could not be written (logged; the board stays changed).
  bool Flush();

  ScoBlock& Block() { return blocks_[block_]; }
  int RaceType() const { return race_type_; }
  bool Changed() const { return changed_; }
  const std::string& Path() const { return path_; }
  // The 35,432 bytes of the file.
  void Image(uint8_t* out) const;
  void MarkChanged() { changed_ = true; }
  void Dump() const;

 private:
  bool Parse(const uint8_t* data, size_t n, std::string* why);

  ScoBlock blocks_[SCO_BLOCKS];
  std::string path_;
  bool changed_ = false;
  bool writable_ = true;
  int block_ = 0;
  int race_type_ = 0;
};

RecordFile* RecordFileOpen(const char* track);
void RecordFileClose(RecordFile* f);

// Checks a score file image: size first, then the header, then every record
// (valid ones with finite values and terminated names).
bool RecordFileCheck(const void* data, size_t n, std::string* why);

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

// Adders (physics task). A second official record of a car, lap and split is
// ignored; an official one replaces an unofficial one. A full list drops the
// record with a log line.
void RecordAddLap(int car, int lap, float lap_time, float top_speed);
void RecordAddLapUnofficial(int car, int lap, float lap_time, float top_speed);
void RecordAddStage(int car, int lap, int stage, float stage_time);
void RecordAddStageUnofficial(int car, int lap, int stage, float stage_time);
void RecordAddRace(int car);
void RecordAddRaceUnofficial(int car);

const RaceRecord* RecordGetRace(int car);
const RaceRecord* RecordGetLap(int car, int lap);
const RaceRecord* RecordGetStage(int car, int lap, int stage);
// The first official race record's time, else the last unofficial one's; -1.
float RecordGetRaceTime(int car);
// The car's race time and best lap; false without a race record.
bool RecordGetRaceTimes(int car, float* race_time, float* best_lap);
// Counts, for the post-race screens and tests.
int RecordCount(int list);  // 0 race, 1 lap, 2 stage
const RaceRecord* RecordAt(int list, int i);
// The score file of the running race (null outside a race).
RecordFile* RecordCurrentFile();
