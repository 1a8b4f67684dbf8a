// The driver roster: for each AI strength level up to 16 driver records (the
// AI's personality and skill), from "aidriver.adr" or the built-in drivers,
// and the driver map that assigns a driver to each car slot of a race.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "physics/physics_api.h"
#include "useful/resource.h"

constexpr uint32_t AIDR_TYPE = RES_TAG("AIDr");
constexpr int AIDR_VERSION = 2;
constexpr int AI_LEVEL_DRIVERS = 16;  // records per level
constexpr int AI_TRACK_ENTRIES = 16;  // per-track entries per record

// Tuning of one driver for one AI track index (24 bytes).
struct AITrackEntry {
  float first_factor;  // times gear_factor: setup value 1
  float gear_base;     // the AI car's gear ratios
  float lap_time;      // target lap time, s; negative: the ideal line's own
  float third_factor;  // times setup_factor: setup values 18 and 19
  float steer_gain;
  float lap_spread;    // s, either way
};
static_assert(sizeof(AITrackEntry) == 24);

// One driver (544 bytes, the same in the file and in memory).
struct AIDriverRecord {
  float patience;        // 0: s added to 6 s before a stuck car asks to be put back
  int32_t period;        // 4: the controller acts every this many ticks (0, 1: each)
  float brake_hold;      // 8
  float reserved12;
  float bump_time;       // 16: s of "bump" after a hard knock
  float shock_time;      // 20: s of "aftershock" after a heavy impact
  float reserved24;
  float throttle_scale;  // 28
  float gear_factor;     // 32
  float speed_factor;    // 36: multiplies the target velocity
  float steer_time;      // 40: s for a full sweep of the steering
  float mass;            // 44: replaces the car's mass when above 100
  float power;           // 48: multiplies the car's power when above 1
  float pedal_bias;      // 52
  uint8_t relaxed_weight;  // 56: second personality flag
  uint8_t apex_weight;     // 57: first personality flag
  uint8_t third_weight;    // 58
  uint8_t reserved59;
  float bump_factor;     // 60: impulse threshold 1500 x this
  float shock_factor;    // 64: impulse threshold 5000 x this
  float reserved68[5];
  float reserved88;
  float reserved92;
  float prox_decay;      // 96: per-tick decay of the proximity memory
  float reserved100;
  float reserved104;
  float setup_factor;    // 108
  char car_name[32];     // 112: the car this driver is meant for
  AITrackEntry track[AI_TRACK_ENTRIES];  // 144: by AI track index
  uint32_t name_slot;    // 528: an address in the old form; 0 here (names live beside)
  uint8_t reserved532[12];
};
static_assert(sizeof(AIDriverRecord) == 544);
static_assert(offsetof(AIDriverRecord, relaxed_weight) == 56 && offsetof(AIDriverRecord, bump_factor) == 60);
static_assert(offsetof(AIDriverRecord, prox_decay) == 96 && offsetof(AIDriverRecord, setup_factor) == 108);
static_assert(offsetof(AIDriverRecord, car_name) == 112 && offsetof(AIDriverRecord, track) == 144);
static_assert(offsetof(AIDriverRecord, name_slot) == 528);

constexpr size_t AIDR_LEVEL_SIZE = AI_LEVEL_DRIVERS * sizeof(AIDriverRecord) + 4;  // 8,708
constexpr size_t AIDR_SIZE = AI_STRENGTH_COUNT * AIDR_LEVEL_SIZE;                   // 69,664
constexpr size_t AIDR_V0_SIZE = 15904, AIDR_V1_SIZE = 57376, AIDR_V2_SHORT_SIZE = 26124;
static_assert(AIDR_SIZE == 69664);

// A record with every default.
AIDriverRecord AIDriverDefaults();

// A roster as read: per level its records in use.
struct AIRoster {
  std::vector<AIDriverRecord> level[AI_STRENGTH_COUNT];
};

// Checks a version-2 roster payload of 69,664 bytes and copies the records
// in use. Refused, with the reason in err: another size or version, a level
// count outside 1..16, a value that is not a finite number, a period below
// 0, a steering time of 0 or less, a car name without its NUL.
bool AIRosterParse(const void* data, size_t size, int version, AIRoster* out, std::string* err);
// The payload of a roster (levels of more than 16 records are cut to 16).
std::vector<uint8_t> AIRosterPayload(const AIRoster& roster);

// Older forms: version 0 (15,904 bytes) becomes version 1, version 1
// (57,376) becomes version 2, the short version 2 (26,124: three levels)
// becomes the full one with one built-in driver on each career level. The
// result is the converted payload; false for another form.
bool AIRosterConvert(const void* data, size_t size, int version, std::vector<uint8_t>* out, int* out_version,
                     const char** save_name);

// The level's name: "Easy", "Intermediate", "Hard", "Career1".."Career5".
const char* AIStrengthName(int level);

// ---------------------------------------------------------------- the roster

// Begins the roster: draws the built-in drivers, then loads "*aidriver.adr"
// or "aidriver.adr"; without a usable file the built-ins take over.
void AIDriversBegin();
void AIDriversEnd();
bool AIDriversBegun();
// Drivers in use at a level.
int AIDriverCount(int level);
// Records by (driver + offset) modulo the level's count; any driver index
// gives a record of the level.
const AIDriverRecord* AIDriverGet(int level, int driver);
// The display name of a level's driver (as AIDriverGet picks it).
const char* AIDriverDisplayName(int level, int driver);
// Whether the file roster is in use (else the built-in drivers).
bool AIDriversFromFile();

// ---------------------------------------------------------------- driver map

// Car n is driven by driver n, 16 entries.
void AIResetDriverMap();
// Checks a map from outside (network, replay): a count of 0..16 and each
// index 0..15. False with the reason.
bool AIDriverMapValid(const int* indices, int count, std::string* err);
// Sets the map. A map that fails AIDriverMapValid is refused (logged, the
// map is kept); a driver driving two cars is the panic
// "verify_driver_map: Driver %d is driving more than one car.".
bool AISetDriverMap(const int* indices, int count);
int AIGetDriverMapCount();
int AIGetDriverForCar(int car);
int AIGetCarForDriver(int driver);
// The display name of the car's driver at the current strength.
void AIGetDriverName(char* buffer, int size, int car);
const AIDriverRecord* AIGetDriverRecord(int car);
// Nothing in the game calls this; kept with the rest of the interface.
bool AIDriverStub();
