// Ideal-line files ('ILIN' resources: racing lines ".ili", ".ilq", ".ilg" and
// the timing line "track.ild"): the 68-byte segment record exactly as
// stored, and the loader.
//
// In memory a line is a vector of records in ring order. The record's first
// word, an address in the file's original form, holds the index of the
// following segment here (0 in a written file), so nothing in the record is
// a pointer and it can be copied to and from the file bytes as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One segment: from its start point (x, z) with tangent (tx, tz) to the start
// point of the next segment, a cubic Hermite curve in the ground plane.
struct ILSegRecord {
  uint32_t next;          // 0: index of the following segment (file: 0)
  float x, z;             // 4: start point, metres
  float tx, tz;           // 12: Hermite tangent at the start (not unit length)
  float width;            // 20: track width at the start, metres
  float speed;            // 24: target speed at the start, m/s
  float bend;             // 28: bend value (about 1 / radius); look-ahead shrinks as it grows
  float length;           // 32: arc length of the segment, metres
  float distance;         // 36: distance from the first segment's start
  int16_t index;          // 40: index in the ring (rewritten at link time)
  uint8_t sector;         // 42: 1 to 4, 0 when the line has no sectors
  uint8_t reserved43;     // 43: kept as stored
  int32_t side;           // 44: nonzero: a car put back goes to the positive side
  float lift_distance;    // 48: compared with the speed for a lift before the apex
  float brake_distance;   // 52: compared with the speed for braking on entry
  float time;             // 56: seconds from the first segment at the target speeds
  float pass_offset;      // 60: lateral passing offset; ILSEG_NO_PASS_OFFSET = none
  uint8_t reserved64[4];  // 64: kept as stored
};
static_assert(sizeof(ILSegRecord) == 68);
static_assert(offsetof(ILSegRecord, x) == 4 && offsetof(ILSegRecord, tx) == 12);
static_assert(offsetof(ILSegRecord, width) == 20 && offsetof(ILSegRecord, speed) == 24);
static_assert(offsetof(ILSegRecord, bend) == 28 && offsetof(ILSegRecord, length) == 32);
static_assert(offsetof(ILSegRecord, distance) == 36 && offsetof(ILSegRecord, index) == 40);
static_assert(offsetof(ILSegRecord, sector) == 42 && offsetof(ILSegRecord, reserved43) == 43);
static_assert(offsetof(ILSegRecord, side) == 44 && offsetof(ILSegRecord, lift_distance) == 48);
static_assert(offsetof(ILSegRecord, brake_distance) == 52 && offsetof(ILSegRecord, time) == 56);
static_assert(offsetof(ILSegRecord, pass_offset) == 60 && offsetof(ILSegRecord, reserved64) == 64);

// A line: its segments in ring order.
struct ILineFile {
  std::vector<ILSegRecord> segs;
};

// Gets the 'ILIN' resource `name` quietly, parses and links it and releases
// the resource. False when it is missing (silently) or refused (logged with
// the resource name and the reason).
bool ILineFileLoad(const char* name, ILineFile* out);
