// Ideal-line files: reader, ring links and writer.
#include "ai/ilinefile.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ilinefile_local.h"
#include "useful/log.h"

namespace {

// Formats the reason into err when the caller gave one, and returns false so that a check can
// refuse and leave in one statement. The text argument comes after both numbers, so a format may
// use %s only as its third conversion. Longer messages are cut at 159 characters.
bool Fail(std::string* err, const char* fmt, long a = 0, long b = 0, const char* s = "") {
  if (err) {
    char buf[160];
    snprintf(buf, sizeof buf, fmt, a, b, s);
    *err = buf;
  }
  return false;
}

bool Finite(const ILSegRecord& s) {
  // The passing offset may hold the "none" pattern, a NaN; the reserved
  // bytes are not numbers.
  const float v[] = {
      s.x, s.z, s.tx, s.tz, s.width, s.speed, s.bend, s.length, s.distance, s.lift_distance, s.brake_distance, s.time};
  for (float f : v)
    if (!std::isfinite(f)) return false;
  return ILSegPassBits(s) == ILSEG_NO_PASS_OFFSET || std::isfinite(s.pass_offset);
}

}  // namespace

// The bits are copied out with memcpy because reading a float through an integer pointer breaks
// the aliasing rules.
uint32_t ILSegPassBits(const ILSegRecord& s) {
  uint32_t b;
  memcpy(&b, &s.pass_offset, 4);
  return b;
}

void ILSegSetPassBits(ILSegRecord* s, uint32_t bits) { memcpy(&s->pass_offset, &bits, 4); }

// Cheap header checks come first, then the size, then each record. The records go into a local
// line, so a refusal at any step leaves *out as it was.
bool ILineFileParse(const void* data, size_t size, int version, ILineFile* out, std::string* err) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (version != ILIN_VERSION) return Fail(err, "bad IdealLineRes version (%ld != %ld)", version, ILIN_VERSION);
  if (size < ILIN_HEADER_SIZE) return Fail(err, "IdealLineRes is shorter than its header (%ld bytes)", (long)size);
  int32_t internal = ResReadInt(p), seg_size = ResReadInt(p + 4), cnt = ResReadInt(p + 8);
  if (internal != ILIN_INTERNAL_VERSION)
    return Fail(err, "IdealLineRes has invalid internal version: (%ld != %ld) %s", internal, ILIN_INTERNAL_VERSION,
                internal > 0 ? "(use mkili)" : "");
  if (seg_size != ILSEG_SIZE)
    return Fail(err, "IdealLineRes has different declared ILSeg size: (%ld != %ld)", seg_size, ILSEG_SIZE);
  if (cnt <= 0 || cnt > ILIN_MAX_SEGMENTS)
    return Fail(err, "IdealLineRes has %ld segments (1 to %ld)", cnt, ILIN_MAX_SEGMENTS);
  // Worked out in 64 bits, with cnt already known to be positive. Three segments need 12 + 68 x 3
  // = 216 bytes, and a longer payload is refused just as a shorter one is.
  uint64_t want = ILIN_HEADER_SIZE + (uint64_t)ILSEG_SIZE * (uint64_t)cnt;
  if (want != size) return Fail(err, "IdealLineRes of %ld bytes does not hold %ld segments", (long)size, cnt);
  ILineFile line;
  line.segs.resize((size_t)cnt);
  memcpy(line.segs.data(), p + ILIN_HEADER_SIZE, (size_t)ILSEG_SIZE * (size_t)cnt);
  for (int32_t i = 0; i < cnt; i++) {
    const ILSegRecord& s = line.segs[(size_t)i];
    // Must stay ahead of the range tests: a NaN width would pass the "< 0" test below.
    if (!Finite(s)) return Fail(err, "IdealLineRes segment %ld holds a value that is not a number", i);
    if (!(s.length >= ILSEG_MIN_LENGTH)) return Fail(err, "IdealLineRes segment %ld has no length", i);
    if (s.width < 0) return Fail(err, "IdealLineRes segment %ld has a negative width", i);
    if (s.sector > 4) return Fail(err, "IdealLineRes segment %ld has sector %ld (0 to 4)", i, s.sector);
  }
  *out = std::move(line);
  return true;
}

// With three segments the next values become 1, 2, 0. An empty line skips the loop, so the
// remainder by n never divides by zero.
void ILineFileLink(ILineFile* line) {
  size_t n = line->segs.size();
  for (size_t i = 0; i < n; i++) {
    ILSegRecord& s = line->segs[i];
    s.next = (uint32_t)((i + 1) % n);
    s.index = (int16_t)i;
    // The last segment keeps the pattern, so a ring of one segment has nothing replaced.
    if (i + 1 < n && ILSegPassBits(s) == ILSEG_NO_PASS_OFFSET) s.pass_offset = 0.0f;
  }
}

bool ILineFileLoad(const char* name, ILineFile* out) {
  int version = 0, size = 0;
  const void* data = ResourceGetQuietBasic(name, ILIN_TYPE, &version, &size);
  if (!data) return false;
  std::string err;
  bool ok = ILineFileParse(data, (size_t)size, version, out, &err);
  // The parser has copied the records and err owns its text, so the resource can go before the
  // result is looked at, on both outcomes.
  ResourceForget(data);
  if (!ok) {
    LogReport("%.*s: %.*s", LOG_CLIP, name, LOG_CLIP, err.c_str());
    return false;
  }
  ILineFileLink(out);
  return true;
}

std::vector<uint8_t> ILineFilePayload(const ILineFile& line) {
  std::vector<uint8_t> out;
  out.reserve(ILIN_HEADER_SIZE + (size_t)ILSEG_SIZE * line.segs.size());
  ResAppend32(out, (uint32_t)ILIN_INTERNAL_VERSION);
  ResAppend32(out, (uint32_t)ILSEG_SIZE);
  ResAppend32(out, (uint32_t)line.segs.size());
  // Each record is taken by value, so zeroing next for the file leaves the caller's ring linked.
  for (ILSegRecord s : line.segs) {
    s.next = 0;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&s);
    out.insert(out.end(), b, b + ILSEG_SIZE);
  }
  return out;
}

std::vector<uint8_t> ILineFileImage(const ILineFile& line) {
  std::vector<uint8_t> p = ILineFilePayload(line);
  return ResourceSingleImage(ILIN_TYPE, ILIN_VERSION, p.data(), p.size());
}
