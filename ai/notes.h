// AI notes ('ADNT' ".dnt"): learned per-segment corrections of one driver at
// one strength on one track in one car, valid only for the racing line they
// were made on (a checksum of its fourth start point and its segment count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ai/ilinefile.h"
#include "useful/resource.h"

constexpr uint32_t ADNT_TYPE = RES_TAG("ADNT");
constexpr int ADNT_VERSION = 7;
constexpr int ADNT_HEADER_SIZE = 64;

struct AINotesHeader {
  int32_t version;      // 0: 7
  int32_t header_size;  // 4: 64
  int32_t track;        // 8: AI track index
  int32_t driver;       // 12
  int32_t strength;     // 16
  char car_name[32];    // 20
  uint16_t driver_crc;  // 52: of the driver record's first 528 bytes
  uint16_t line_crc;    // 54: of the fourth segment's start point (x, z)
  int32_t count;        // 56: segments of the racing line
  int32_t data_size;    // 60: 8 x count
};
static_assert(sizeof(AINotesHeader) == ADNT_HEADER_SIZE);
static_assert(offsetof(AINotesHeader, driver_crc) == 52 && offsetof(AINotesHeader, count) == 56);

struct AINote {
  float speed;    // m/s
  float lateral;  // metres across the line
};
static_assert(sizeof(AINote) == 8);

struct AINotes {
  AINotesHeader header;
  std::vector<AINote> notes;
};

// Checks a notes payload: resource version 7, header version 7 and size 64,
// a count of 1..32767, a data size of exactly 8 x count that the payload
// holds, a car name with its NUL, finite notes. False with the reason.
bool AINotesParse(const void* data, size_t size, int version, AINotes* out, std::string* err);
// The payload of notes (header, then the notes; data size and count set).
std::vector<uint8_t> AINotesPayload(const AINotes& notes);

// The line checksum: CRC-16 of the 8 bytes of segment 3's start point.
// False for a line of fewer than 4 segments (it cannot carry notes).
bool AINotesLineCrc(const std::vector<ILSegRecord>& line, uint16_t* crc);
// CRC-16 of a driver record's first 528 bytes.
uint16_t AINotesDriverCrc(const void* record544);

// What a car asks for: its driver, strength, AI track index, car name and
// racing line. Tries "*notes\<key>.dnt", then "<key>.dnt"; each mismatch is
// logged and skipped. False when no file was accepted.
struct AINotesWant {
  int driver, strength, track;
  const char* car_name;
  const char* key;  // the line search's key
  const void* driver_record;
  const std::vector<ILSegRecord>* line;
};
bool AINotesLoad(const AINotesWant& want, AINotes* out);
// Whether a parsed file fits what is wanted (logging as the loader does).
bool AINotesAccept(const AINotes& n, const AINotesWant& want);

// Notes made from a line for tests and tools: every note 0 but the given.
AINotes AINotesMake(const AINotesWant& want);

// ---------------------------------------------------------------- note taking

class AICar;
// The notes a car has learned so far, with the header of its driver,
// strength, track, car and line.
AINotes AICarNotes(const AICar& car);
// Saves them atomically as "notes\<key>.dnt" in the folder the "*notes\"
// lookup searches second. False, with the reason logged, for a car without
// a line of 4 segments or a failed write.
bool AISaveCarNotes(const AICar& car, std::string* saved_path);
