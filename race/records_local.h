// The split mark of lap and race records, the score file's layout and its
// board (RecordFile).
#pragma once

#include "race/records.h"

// ---------------------------------------------------------------- records

constexpr uint8_t REC_NO_SPLIT = 250;  // split of lap and race records, lap of race records

// ---------------------------------------------------------------- score file

constexpr int SCO_SIZE = 35432;
constexpr int SCO_VERSION = 3;
constexpr int SCO_BLOCKS = 6;  // realism + 3 x reversed
constexpr int SCO_BLOCK_SIZE = 5904;
constexpr int SCO_RACE_TYPES = 8;
constexpr int SCO_TABLE_SLOTS = 10;  // slot 9 the best, slot 0 the tenth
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

// Adders (physics task). A second official record of a car, lap and split is
// ignored; an official one replaces an unofficial one. A full list drops the
// record with a log line.
void RecordAddLap(int car, int lap, float lap_time, float top_speed);
void RecordAddLapUnofficial(int car, int lap, float lap_time, float top_speed);
void RecordAddStage(int car, int lap, int stage, float stage_time);
void RecordAddStageUnofficial(int car, int lap, int stage, float stage_time);
void RecordAddRace(int car);
void RecordAddRaceUnofficial(int car);

// Counts, for the post-race screens and tests.
int RecordCount(int list);  // 0 race, 1 lap, 2 stage
// The score file of the running race (null outside a race).
RecordFile* RecordCurrentFile();
