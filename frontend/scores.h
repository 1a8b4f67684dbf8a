// The front end's view of a track's score file: the records of one realism,
// direction and race type. The file's layout is that of the race records.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SCORE_FILE_SIZE = 35432;
constexpr int SCORE_FILE_VERSION = 3;
constexpr int SCORE_BLOCKS = 6;
constexpr int SCORE_BLOCK_SIZE = 5904;
constexpr int SCORE_RACE_TYPES = 8;
constexpr int SCORE_SLOTS = 10;

enum : uint8_t { SCORE_LIVE = 1, SCORE_NEW_LAP = 2, SCORE_NEW_SPEED = 4, SCORE_NEW_RACE = 8 };

// One record as stored (72 bytes).
struct ScoreRecord {
  uint16_t year;
  uint8_t day;
  uint8_t month;
  float time;       // the best lap of a race record
  float speed;      // m/s
  float race_time;  // seconds; -1 did not finish
  char driver_name[13];
  char car_name[33];
  int16_t source;
  uint8_t flags;
  uint8_t car;
  uint8_t split;
  uint8_t lap;
  int32_t race_type;
};
static_assert(sizeof(ScoreRecord) == 72);
static_assert(offsetof(ScoreRecord, driver_name) == 16);
static_assert(offsetof(ScoreRecord, flags) == 64);
static_assert(offsetof(ScoreRecord, race_type) == 68);

struct ScoreFile;

// Opens "<track>.sco" of the user folder; a missing, short or foreign file
// gives an empty one (not written unless cleared). Null for a name that is
// not a plain track name.
ScoreFile* ScoreFileOpen(const char* track);
// Writes the file when it was changed, and frees it.
void ScoreFileClose(ScoreFile* f);
void ScoreFileSelect(ScoreFile* f, int realism, int race_type, bool reversed);
// The n-th best race (0 the best .. 9) of the selected table, or null.
const ScoreRecord* ScoreFileRace(ScoreFile* f, int n);
const ScoreRecord* ScoreFileBestLap(ScoreFile* f);
const ScoreRecord* ScoreFileMaxSpeed(ScoreFile* f);
// Empties the selected block (every race type of it).
void ScoreFileClearBlock(ScoreFile* f);
