// Ideal-line files ('ILIN' resources: racing lines ".ili", ".ilq", ".ilg" and
// the timing line "track.ild"): the 68-byte segment record exactly as
// stored, the checked reader, the ring links, and the writer.
//
// In memory a line is a vector of records in ring order. The record's first
// word, an address in the file's original form, holds the index of the
// following segment here (0 in a written file), so nothing in the record is
// a pointer and it can be copied to and from the file bytes as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "useful/resource.h"

constexpr uint32_t ILIN_TYPE = RES_TAG("ILIN");
constexpr int ILIN_VERSION = 3;               // resource version
constexpr int32_t ILIN_INTERNAL_VERSION = -2;  // first word of the payload
constexpr int32_t ILSEG_SIZE = 68;             // declared segment size, second word
constexpr size_t ILIN_HEADER_SIZE = 12;        // the two words and the count
// Segment indices are 16-bit and packed line positions keep the index in
// their upper half: a line holds at most this many segments.
constexpr int32_t ILIN_MAX_SEGMENTS = 32767;
// Shortest segment the reader takes: the line code divides by the length.
constexpr float ILSEG_MIN_LENGTH = 0.01f;
// Passing offset bit pattern that means "none" (replaced by 0 at link time,
// for every segment but the last).
constexpr uint32_t ILSEG_NO_PASS_OFFSET = 0xFEEDBEEFu;

// One segment: from its start point (x, z) with tangent (tx, tz) to the start
// point of the next segment, a cubic Hermite curve in the ground plane.
struct ILSegRecord {
  uint32_t next;           // 0: index of the following segment (file: 0)
  float x, z;              // 4: start point, metres
  float tx, tz;            // 12: Hermite tangent at the start (not unit length)
  float width;             // 20: track width at the start, metres
  float speed;             // 24: target speed at the start, m/s
  float bend;              // 28: bend value (about 1 / radius); look-ahead shrinks as it grows
  float length;            // 32: arc length of the segment, metres
  float distance;          // 36: distance from the first segment's start
  int16_t index;           // 40: index in the ring (rewritten at link time)
  uint8_t sector;          // 42: 1 to 4, 0 when the line has no sectors
  uint8_t reserved43;      // 43: kept as stored
  int32_t side;            // 44: nonzero: a car put back goes to the positive side
  float lift_distance;     // 48: compared with the speed for a lift before the apex
  float brake_distance;    // 52: compared with the speed for braking on entry
  float time;              // 56: seconds from the first segment at the target speeds
  float pass_offset;       // 60: lateral passing offset; ILSEG_NO_PASS_OFFSET = none
  uint8_t reserved64[4];   // 64: kept as stored
};
static_assert(sizeof(ILSegRecord) == ILSEG_SIZE);
static_assert(offsetof(ILSegRecord, x) == 4 && offsetof(ILSegRecord, tx) == 12);
static_assert(offsetof(ILSegRecord, width) == 20 && offsetof(ILSegRecord, speed) == 24);
static_assert(offsetof(ILSegRecord, bend) == 28 && offsetof(ILSegRecord, length) == 32);
static_assert(offsetof(ILSegRecord, distance) == 36 && offsetof(ILSegRecord, index) == 40);
static_assert(offsetof(ILSegRecord, sector) == 42 && offsetof(ILSegRecord, reserved43) == 43);
static_assert(offsetof(ILSegRecord, side) == 44 && offsetof(ILSegRecord, lift_distance) == 48);
static_assert(offsetof(ILSegRecord, brake_distance) == 52 && offsetof(ILSegRecord, time) == 56);
static_assert(offsetof(ILSegRecord, pass_offset) == 60 && offsetof(ILSegRecord, reserved64) == 64);

// The passing offset's stored bits (the "none" pattern is not a number one
// would compare as a float).
uint32_t ILSegPassBits(const ILSegRecord& s);
void ILSegSetPassBits(ILSegRecord* s, uint32_t bits);

// A line: its segments in ring order.
struct ILineFile {
  std::vector<ILSegRecord> segs;
};

// Checks a payload of resource version `version` and copies its segments,
// exactly as stored (next and index are not touched: see ILineFileLink).
// Refused, with the reason in `err`: resource version other than 3 ("bad
// IdealLineRes version (%d != %d)"), internal version other than -2
// ("IdealLineRes has invalid internal version: (%d != %d) %s", with "(use
// mkili)" for a positive value), a declared segment size other than 68
// ("IdealLineRes has different declared ILSeg size: (%d != %d)"), then a
// count of 0 or less or above ILIN_MAX_SEGMENTS, a size other than
// 12 + 68 x count, a value that is not a finite number, a segment shorter
// than ILSEG_MIN_LENGTH, a negative width and a sector above 4.
bool ILineFileParse(const void* data, size_t size, int version, ILineFile* out, std::string* err);

// Links the ring: every segment's next is the index of the one after it (the
// last's is 0), its index is its position, and the "none" passing offset of
// every segment but the last becomes 0. Run it after any reordering.
void ILineFileLink(ILineFile* line);

// Gets the 'ILIN' resource `name` quietly, parses and links it and releases
// the resource. False when it is missing (silently) or refused (logged with
// the resource name and the reason).
bool ILineFileLoad(const char* name, ILineFile* out);

// The payload of a line (header, then every segment with its first word 0),
// and the single-resource file image of it (type 'ILIN', version 3).
std::vector<uint8_t> ILineFilePayload(const ILineFile& line);
std::vector<uint8_t> ILineFileImage(const ILineFile& line);
