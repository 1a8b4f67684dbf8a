// The career: the record every career screen reads and changes, its save
// files, the season of the current class, and the shared operations on the
// record (ranking, awards, names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------- constants

constexpr int CLASS_MAX = 4;
constexpr int MAX_CAREER_SLOTS = 8;
constexpr int CAREER_PLAYER = 7;
constexpr int CAREER_DRIVERS = 8;
constexpr int MAX_SEASON_EVENTS = 32;
constexpr int CAREER_INFO_SIZE = 1652;
constexpr int CAREER_NAME_SIZE = 16;
constexpr int CAREER_UPGRADES = 256;
constexpr int CAREER_FILE_HEADER = 16;
constexpr int CAREER_FILE_SIZE = CAREER_FILE_HEADER + CAREER_INFO_SIZE;
constexpr int CAREER_FILE_VERSION = 2;
// The byte every payload byte of a save is combined with (frozen: saves
// written with it are read only with it).
constexpr uint8_t CAREER_SCRAMBLE = 0x5A;

enum : int { CLASS_AMATEUR = 0, CLASS_CLUB = 1, CLASS_PRO = 2, CLASS_GT = 3 };
enum : int { AWARD_FIRST = 1, AWARD_SECOND = 2, AWARD_THIRD = 3, AWARD_FINISHED = 4, AWARD_PROMOTED = 5 };

// ---------------------------------------------------------------- the record

struct CareerQualifyInfo {
  uint8_t qualified;
  uint8_t pad[3];
  float times[CAREER_DRIVERS];   // by grid position, ascending
  int32_t grid[CAREER_DRIVERS];  // driver index by grid position
};
static_assert(sizeof(CareerQualifyInfo) == 68);
static_assert(offsetof(CareerQualifyInfo, times) == 4 && offsetof(CareerQualifyInfo, grid) == 36);

struct CareerStanding {
  int32_t place;  // 0-based championship rank
  int32_t points;
  int32_t results[MAX_SEASON_EVENTS];  // finishing position 1..8 per event, 0 not finished
};
static_assert(sizeof(CareerStanding) == 136);

struct CareerInfo {
  char name[CAREER_NAME_SIZE];  // empty: a free record
  int32_t realism;
  uint8_t damage_on;
  uint8_t pad[3];
  int32_t funds;
  uint8_t upgrades[CAREER_UPGRADES];  // by upgrade-set index; 1 owned
  int32_t season;                     // seasons completed
  int32_t week;                       // events raced this season
  int32_t level;                      // class 0..3
  int32_t event;                      // next event of the season
  CareerQualifyInfo qualify_info;
  CareerStanding standings[CAREER_DRIVERS];
  int32_t awards[CLASS_MAX][8];
  int32_t seconds_played;
  uint8_t reserved[64];
};
static_assert(sizeof(CareerInfo) == CAREER_INFO_SIZE);
static_assert(offsetof(CareerInfo, realism) == 16 && offsetof(CareerInfo, damage_on) == 20);
static_assert(offsetof(CareerInfo, funds) == 24 && offsetof(CareerInfo, upgrades) == 28);
static_assert(offsetof(CareerInfo, season) == 284 && offsetof(CareerInfo, week) == 288);
static_assert(offsetof(CareerInfo, level) == 292 && offsetof(CareerInfo, event) == 296);
static_assert(offsetof(CareerInfo, qualify_info) == 300 && offsetof(CareerInfo, standings) == 368);
static_assert(offsetof(CareerInfo, awards) == 1456 && offsetof(CareerInfo, seconds_played) == 1584);
static_assert(offsetof(CareerInfo, reserved) == 1588);

// ---------------------------------------------------------------- seasons

struct SeasonEvent {
  char track[16];
  uint8_t is_reversed;
  uint8_t pad[3];
  int32_t laps;
  int32_t prize[8];
  int32_t points[8];
};
static_assert(sizeof(SeasonEvent) == 88);
static_assert(offsetof(SeasonEvent, laps) == 20 && offsetof(SeasonEvent, prize) == 24);
static_assert(offsetof(SeasonEvent, points) == 56);

constexpr int SEASON_HEADER_SIZE = 36;
constexpr uint32_t SEAS_TYPE = 0x53454153;  // 'SEAS'
constexpr int SEASON_VERSION = 1;

// A season as read: the resource's payload, checked and copied.
struct SeasonInfo {
  int32_t num_events;
  int32_t season_prize[8];
  SeasonEvent events[MAX_SEASON_EVENTS];
};

// Checks a 'SEAS' payload: 1..32 events, the size, terminated track names
// that the track table knows (rows 0..7), laps 1..999, money and points of
// zero or more. False with the reason.
bool SeasonParse(const void* data, size_t size, SeasonInfo* out, std::string* err);
// The payload of a season (the data builder and tests).
std::string SeasonPayload(const SeasonInfo& s);

// ---------------------------------------------------------------- save files

enum CareerFileStatus : int { CAREER_FILE_OK = 0, CAREER_FILE_MISSING = 1, CAREER_FILE_DAMAGED = 2 };

// The 16-byte header and the scrambled payload of a record.
std::string CareerFileImage(const CareerInfo& rec);
// Checks a save image: header, length, checksum, then every field a screen
// or the event run counts with or uses as an index. False with the reason
// ("Can't read career header", "Bad or corrupt career file", "checksum fails").
bool CareerParseFile(const void* data, size_t size, CareerInfo* out, std::string* err);
// The record's fields alone (the same checks as after the checksum).
bool CareerInfoValid(const CareerInfo& rec, std::string* err);

// "<user folder>career\career<slot>.dat", in one static buffer.
const char* CareerFileName(int slot);
CareerFileStatus CareerReadFileStatus(int slot, CareerInfo* rec);
bool CareerReadFile(int slot, CareerInfo* rec);
// Written whole through a temporary file; false (the old file kept) on failure.
bool CareerWriteFile(int slot, const CareerInfo& rec);
// Copies a damaged save to "<file>.bad" before a new one replaces it; false
// (logged) when it cannot be copied: the save must then not be written over.
bool CareerKeepDamaged(int slot);
// Asks first; true when the file was deleted.
bool CareerDeleteSlot(int slot);

// ---------------------------------------------------------------- state

CareerInfo& CareerGetInfo();
CareerInfo& CareerSavedCopy();
const SeasonInfo* CareerGetSeason();
bool CareerPromoted();
void CareerSetPromoted(bool on);
// Zeroes the record and the saved copy, forgets the season and the flag.
void CareerReset(int slot);

void CareerLoadSeason(int level);
void CareerReleaseSeason();
void CareerReloadSeason();

// The class name; a level outside 0..3 is a fatal assertion.
const char* CareerClassName(int level);
// The roster's driver i at the career's strength (level + 3).
const struct AIDriverRecord* CareerGetDriver(int i);
const char* CareerDriverName(int i);
const char* CareerDefaultCar();
void CareerAddAward(int code);
void CareerRankStandings();
// A new career: zero, name, realism, damage, the base upgrade, places in order.
void CareerNewRecord(CareerInfo* rec, const char* name, int realism, bool damage);
// Writes the loaded career and tells the player how it went.
bool CareerSave(int id = 0);
bool CareerUnsaved();

// The money text of an amount ("Career:Money:<n>"), for prizes.
const char* CareerMoneyWords(int amount);
// An amount in the locale's currency format, in one static buffer.
const char* MoneyText(int amount);

// ---------------------------------------------------------------- running

void CareerRun(int slot);
