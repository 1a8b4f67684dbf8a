// AI notes: checked reader, writer and the loader of a car's notes.
#include "ai/notes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ilinefile_local.h"
#include "useful/crc.h"
#include "useful/log.h"
#include "useful/strcase.h"

namespace {

// Formats get at most two numbers, both passed as long, so they must use %ld even for the 32-bit
// header fields.
bool Fail(std::string* err, const char* fmt, long a = 0, long b = 0) {
  if (err) {
    char buf[160];
    snprintf(buf, sizeof buf, fmt, a, b);
    *err = buf;
  }
  return false;
}

// Tries one resource name. A resource of another version is passed over without a log line; a
// payload that fails the parser is logged here, and one that does not fit the car is logged by
// AINotesAccept. *out changes only on acceptance.
bool TryName(const char* name, const AINotesWant& want, AINotes* out) {
  int version = 0, size = 0;
  const void* res = ResourceGetQuietBasic(name, ADNT_TYPE, &version, &size);
  if (!res) return false;
  bool ok = false;
  if (version == ADNT_VERSION) {
    AINotes n;
    std::string err;
    if (!AINotesParse(res, (size_t)size, version, &n, &err))
      LogReport("ainotes: %s: %s", name, err.c_str());
    else if (AINotesAccept(n, want)) {
      *out = std::move(n);
      ok = true;
    }
  }
  // Reached on every path once the resource was found, so a new early return above would skip the
  // release.
  ResourceForget(res);
  return ok;
}

}  // namespace

bool AINotesParse(const void* data, size_t size, int version, AINotes* out, std::string* err) {
  if (version != ADNT_VERSION) return Fail(err, "notes version %ld (want %ld)", version, ADNT_VERSION);
  if (size < (size_t)ADNT_HEADER_SIZE) return Fail(err, "notes of %ld bytes have no header", (long)size);
  AINotes n;
  memcpy(&n.header, data, sizeof n.header);
  const AINotesHeader& h = n.header;
  if (h.version != ADNT_VERSION || h.header_size != ADNT_HEADER_SIZE)
    return Fail(err, "notes header version %ld size %ld", h.version, h.header_size);
  // Bounding the count first keeps 8 x count within 32 bits in the next test: at most 8 x 32767 =
  // 262136.
  if (h.count < 1 || h.count > ILIN_MAX_SEGMENTS) return Fail(err, "notes for %ld segments", h.count);
  if (h.data_size != 8 * h.count) return Fail(err, "notes data of %ld bytes for %ld segments", h.data_size, h.count);
  // The subtraction is unsigned and relies on the header size test above. Three notes need 64 + 24
  // = 88 bytes; extra bytes after them are accepted and ignored.
  if (size - ADNT_HEADER_SIZE < (size_t)h.data_size)
    return Fail(err, "notes data of %ld bytes in %ld bytes", h.data_size, (long)size);
  // AINotesAccept compares the name as a C string, so its end must lie inside the 32 bytes.
  if (!memchr(h.car_name, 0, sizeof h.car_name)) return Fail(err, "notes car name without an end");
  n.notes.resize((size_t)h.count);
  memcpy(n.notes.data(), static_cast<const uint8_t*>(data) + ADNT_HEADER_SIZE, (size_t)h.data_size);
  for (int i = 0; i < h.count; i++)
    if (!std::isfinite(n.notes[i].speed) || !std::isfinite(n.notes[i].lateral))
      return Fail(err, "note %ld is not a number", i);
  // A null out makes this a check only.
  if (out) *out = std::move(n);
  return true;
}

// Version, sizes and count are set again from the notes vector, so a caller may resize the notes
// without touching the header. The remaining header fields are written as given.
std::vector<uint8_t> AINotesPayload(const AINotes& n) {
  AINotesHeader h = n.header;
  h.version = ADNT_VERSION;
  h.header_size = ADNT_HEADER_SIZE;
  h.count = (int32_t)n.notes.size();
  h.data_size = 8 * h.count;
  std::vector<uint8_t> out(ADNT_HEADER_SIZE + (size_t)h.data_size);
  memcpy(out.data(), &h, sizeof h);
  if (h.data_size) memcpy(out.data() + ADNT_HEADER_SIZE, n.notes.data(), (size_t)h.data_size);
  return out;
}

// Covers the stored bits of x and z, so even a tiny move of that point changes the checksum, while
// moving other points does not. On false *crc is left untouched.
bool AINotesLineCrc(const std::vector<ILSegRecord>& line, uint16_t* crc) {
  if (line.size() < 4) return false;
  uint8_t b[8];
  memcpy(b, &line[3].x, 4);
  memcpy(b + 4, &line[3].z, 4);
  *crc = Crc16(b, 8);
  return true;
}

uint16_t AINotesDriverCrc(const void* record) { return Crc16(record, 528); }

// First compares the identity fields, with the car name in any letter case, then whether the notes
// fit the racing line. A null wanted name matches only an empty one.
bool AINotesAccept(const AINotes& n, const AINotesWant& w) {
  const AINotesHeader& h = n.header;
  if (h.version != ADNT_VERSION || h.header_size != ADNT_HEADER_SIZE || h.track != w.track || h.driver != w.driver ||
      h.strength != w.strength || StrCaseCmp(h.car_name, w.car_name ? w.car_name : "") != 0) {
    LogReport("ainotes: vers, size, redundant didn't match");
    return false;
  }
  uint16_t crc = 0;
  bool have_line = w.line && AINotesLineCrc(*w.line, &crc);
  // Only reported in the log line below: a different driver record does not refuse the notes.
  bool driver_ok = w.driver_record && h.driver_crc == AINotesDriverCrc(w.driver_record);
  bool crc_ok = have_line && h.line_crc == crc;
  bool count_ok = w.line && h.count == (int32_t)w.line->size();
  if (crc_ok && count_ok && h.data_size == 8 * h.count && (int)n.notes.size() == h.count) return true;
  LogReport("ainotes: crc, nodes, or datasize didn't match %d %d %d", driver_ok, crc_ok, count_ok);
  return false;
}

// The second name is tried when the first was refused as well as when it was missing.
bool AINotesLoad(const AINotesWant& want, AINotes* out) {
  char name[96];
  snprintf(name, sizeof name, "*notes\\%s.dnt", want.key);
  if (TryName(name, want, out)) return true;
  snprintf(name, sizeof name, "%s.dnt", want.key);
  return TryName(name, want, out);
}

AINotes AINotesMake(const AINotesWant& w) {
  AINotes n;
  // Clears the checksums too, so they stay 0 when no driver record or line is given.
  memset(&n.header, 0, sizeof n.header);
  n.header.version = ADNT_VERSION;
  n.header.header_size = ADNT_HEADER_SIZE;
  n.header.track = w.track;
  n.header.driver = w.driver;
  n.header.strength = w.strength;
  // Cuts a long name to 31 characters and its NUL, which the parser requires.
  snprintf(n.header.car_name, sizeof n.header.car_name, "%s", w.car_name ? w.car_name : "");
  if (w.driver_record) n.header.driver_crc = AINotesDriverCrc(w.driver_record);
  if (w.line) {
    // With fewer than 4 segments the checksum stays 0, and AINotesAccept refuses such notes
    // whatever it holds.
    AINotesLineCrc(*w.line, &n.header.line_crc);
    n.notes.assign(w.line->size(), AINote{0, 0});
  }
  n.header.count = (int32_t)n.notes.size();
  n.header.data_size = 8 * n.header.count;
  return n;
}
