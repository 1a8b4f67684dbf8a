// The file form of ideal lines: the 'ILIN' resource's header words and
// limits, the passing offset's bits, the checked reader, the ring links and
// the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ai/ilinefile.h"
#include "useful/resource.h"

constexpr uint32_t ILIN_TYPE = RES_TAG("ILIN");
constexpr int ILIN_VERSION = 3;                      // resource version
constexpr int32_t ILIN_INTERNAL_VERSION = -2;        // first word of the payload
constexpr size_t ILIN_HEADER_SIZE = 12;              // the two words and the count
constexpr int32_t ILSEG_SIZE = sizeof(ILSegRecord);  // declared segment size, second word
// Segment indices are 16-bit and packed line positions keep the index in
// their upper half: a line holds at most this many segments.
constexpr int32_t ILIN_MAX_SEGMENTS = 32767;
// Shortest segment the reader takes: the line code divides by the length.
constexpr float ILSEG_MIN_LENGTH = 0.01f;
// Passing offset bit pattern that means "none" (replaced by 0 at link time,
// for every segment but the last).
constexpr uint32_t ILSEG_NO_PASS_OFFSET = 0xFEEDBEEFu;

// The passing offset's stored bits (the "none" pattern is not a number one
// would compare as a float).
uint32_t ILSegPassBits(const ILSegRecord& s);
void ILSegSetPassBits(ILSegRecord* s, uint32_t bits);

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

// The payload of a line (header, then every segment with its first word 0),
// and the single-resource file image of it (type 'ILIN', version 3).
std::vector<uint8_t> ILineFilePayload(const ILineFile& line);
std::vector<uint8_t> ILineFileImage(const ILineFile& line);
