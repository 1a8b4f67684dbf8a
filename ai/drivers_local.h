// The roster's file form ('AIDr' "aidriver.adr") with its reader, writer
// and converter of older forms, and the roster's and driver map's own
// queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ai/drivers.h"
#include "physics/physics_api.h"
#include "useful/resource.h"

constexpr uint32_t AIDR_TYPE = RES_TAG("AIDr");
constexpr int AIDR_VERSION = 2;
constexpr int AI_LEVEL_DRIVERS = 16;  // records per level

constexpr size_t AIDR_LEVEL_SIZE = AI_LEVEL_DRIVERS * sizeof(AIDriverRecord) + 4;  // 8,708
constexpr size_t AIDR_SIZE = AI_STRENGTH_COUNT * AIDR_LEVEL_SIZE;                  // 69,664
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

bool AIDriversBegun();
// Drivers in use at a level.
int AIDriverCount(int level);
// Whether the file roster is in use (else the built-in drivers).
bool AIDriversFromFile();

// ---------------------------------------------------------------- driver map

// Checks a map from outside (network, replay): a count of 0..16 and each
// index 0..15. False with the reason.
bool AIDriverMapValid(const int* indices, int count, std::string* err);
const AIDriverRecord* AIGetDriverRecord(int car);
