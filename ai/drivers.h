// The driver roster: for each AI strength level up to 16 driver records (the
// AI's personality and skill), from "aidriver.adr" or the built-in drivers,
// and the driver map that assigns a driver to each car slot of a race.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int AI_TRACK_ENTRIES = 16;  // per-track entries per record

// Tuning of one driver for one AI track index (24 bytes).
struct AITrackEntry {
  float first_factor;  // times gear_factor: setup value 1
  float gear_base;     // the AI car's gear ratios
  float lap_time;      // target lap time, s; negative: the ideal line's own
  float third_factor;  // times setup_factor: setup values 18 and 19
  float steer_gain;
  float lap_spread;  // s, either way
};
static_assert(sizeof(AITrackEntry) == 24);

// One driver (544 bytes, the same in the file and in memory).
struct AIDriverRecord {
  float patience;    // 0: s added to 6 s before a stuck car asks to be put back
  int32_t period;    // 4: the controller acts every this many ticks (0, 1: each)
  float brake_hold;  // 8
  float reserved12;
  float bump_time;   // 16: s of "bump" after a hard knock
  float shock_time;  // 20: s of "aftershock" after a heavy impact
  float reserved24;
  float throttle_scale;    // 28
  float gear_factor;       // 32
  float speed_factor;      // 36: multiplies the target velocity
  float steer_time;        // 40: s for a full sweep of the steering
  float mass;              // 44: replaces the car's mass when above 100
  float power;             // 48: multiplies the car's power when above 1
  float pedal_bias;        // 52
  uint8_t relaxed_weight;  // 56: second personality flag
  uint8_t apex_weight;     // 57: first personality flag
  uint8_t third_weight;    // 58
  uint8_t reserved59;
  float bump_factor;   // 60: impulse threshold 1500 x this
  float shock_factor;  // 64: impulse threshold 5000 x this
  float reserved68[5];
  float reserved88;
  float reserved92;
  float prox_decay;  // 96: per-tick decay of the proximity memory
  float reserved100;
  float reserved104;
  float setup_factor;                    // 108
  char car_name[32];                     // 112: the car this driver is meant for
  AITrackEntry track[AI_TRACK_ENTRIES];  // 144: by AI track index
  uint32_t name_slot;                    // 528: an address in the old form; 0 here (names live beside)
  uint8_t reserved532[12];
};
static_assert(sizeof(AIDriverRecord) == 544);
static_assert(offsetof(AIDriverRecord, relaxed_weight) == 56 && offsetof(AIDriverRecord, bump_factor) == 60);
static_assert(offsetof(AIDriverRecord, prox_decay) == 96 && offsetof(AIDriverRecord, setup_factor) == 108);
static_assert(offsetof(AIDriverRecord, car_name) == 112 && offsetof(AIDriverRecord, track) == 144);
static_assert(offsetof(AIDriverRecord, name_slot) == 528);

// ---------------------------------------------------------------- the roster

// Begins the roster: draws the built-in drivers, then loads "*aidriver.adr"
// or "aidriver.adr"; without a usable file the built-ins take over.
void AIDriversBegin();
void AIDriversEnd();
// Records by (driver + offset) modulo the level's count; any driver index
// gives a record of the level.
const AIDriverRecord* AIDriverGet(int level, int driver);
// The display name of a level's driver (as AIDriverGet picks it).
const char* AIDriverDisplayName(int level, int driver);

// ---------------------------------------------------------------- driver map

// Car n is driven by driver n, 16 entries.
void AIResetDriverMap();
// Sets the map. A map that fails AIDriverMapValid is refused (logged, the
// map is kept); a driver driving two cars is the panic
// "verify_driver_map: Driver %d is driving more than one car.".
bool AISetDriverMap(const int* indices, int count);
int AIGetDriverMapCount();
int AIGetDriverForCar(int car);
int AIGetCarForDriver(int driver);
// The display name of the car's driver at the current strength.
void AIGetDriverName(char* buffer, int size, int car);

// The main menu's developer entry: does nothing (false).
bool AIDriverStub();
