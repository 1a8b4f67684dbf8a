// The career's save image: header, scrambled payload, and every field check.
#include <cmath>
#include <cstring>
#include <string>

#include "career/career.h"

namespace {

// Turns a career record into its save image and back. CareerFileImage writes four little-endian
// words (tag, version, payload size, checksum) and then the record's bytes, each XORed with one
// constant. CareerParseFile checks the header, the exact size, the checksum and then the fields
// through CareerInfoValid, and copies the record out only when all have passed, so a refused file
// leaves the caller's record untouched. The payload is the struct as it lies in memory, which
// makes its layout part of the file format.
constexpr uint32_t kCareerTag = 0x43494E46;  // 'CINF': the bytes "F" "N" "I" "C"

uint32_t GetU32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
void PutU32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back((char)(v >> (8 * i) & 0xFF));
}

uint32_t Checksum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += p[i];
  return sum;
}

bool Fail(std::string* err, const char* why) {
  if (err) *err = why;
  return false;
}

// With every value in 0..n-1 and none repeated, each must occur once. The range test comes first
// because the value then indexes the array; n may not exceed CAREER_DRIVERS.
bool IsPermutation(const int32_t* v, int n) {
  bool seen[CAREER_DRIVERS] = {};
  for (int i = 0; i < n; ++i) {
    if (v[i] < 0 || v[i] >= n || seen[v[i]]) return false;
    seen[v[i]] = true;
  }
  return true;
}

}  // namespace

std::string CareerFileImage(const CareerInfo& rec) {
  const uint8_t* plain = (const uint8_t*)&rec;
  std::string out;
  out.reserve(CAREER_FILE_SIZE);
  PutU32(&out, kCareerTag);
  PutU32(&out, CAREER_FILE_VERSION);
  PutU32(&out, CAREER_INFO_SIZE);
  // The sum covers the plain bytes, so the parser must unscramble before it can compare.
  PutU32(&out, Checksum(plain, CAREER_INFO_SIZE));
  for (int i = 0; i < CAREER_INFO_SIZE; ++i) out.push_back((char)(plain[i] ^ CAREER_SCRAMBLE));
  return out;
}

bool CareerInfoValid(const CareerInfo& r, std::string* err) {
  if (!memchr(r.name, 0, sizeof r.name) || !r.name[0] || strlen(r.name) > 12) return Fail(err, "bad name");
  if (r.realism < 0 || r.realism > 2 || r.damage_on > 1) return Fail(err, "bad realism or damage");
  if (r.funds < 0 || r.season < 0 || r.week < 0 || r.seconds_played < 0) return Fail(err, "negative count");
  if (r.level < 0 || r.level >= CLASS_MAX) return Fail(err, "bad class");
  // The season's own event count is not known here, so CareerRun compares the event with it after
  // loading the season.
  if (r.event < 0 || r.event >= MAX_SEASON_EVENTS) return Fail(err, "bad event");
  for (uint8_t u : r.upgrades)
    if (u > 1) return Fail(err, "bad upgrade flag");
  const CareerQualifyInfo& q = r.qualify_info;
  if (q.qualified > 1) return Fail(err, "bad qualifying flag");
  // Grid and times are checked only once qualifying is done; before that their contents are not
  // looked at.
  if (q.qualified) {
    if (!IsPermutation(q.grid, CAREER_DRIVERS)) return Fail(err, "grid not a permutation");
    for (float t : q.times)
      if (!std::isfinite(t)) return Fail(err, "bad qualifying time");
  }
  int32_t places[CAREER_DRIVERS];
  for (int i = 0; i < CAREER_DRIVERS; ++i) {
    const CareerStanding& s = r.standings[i];
    places[i] = s.place;
    if (s.points < 0) return Fail(err, "negative points");
    for (int32_t p : s.results)
      if (p < 0 || p > 8) return Fail(err, "bad result");
  }
  if (!IsPermutation(places, CAREER_DRIVERS)) return Fail(err, "places not a permutation");
  for (const auto& cls : r.awards)
    for (int32_t a : cls)
      if (a < 0 || a > AWARD_PROMOTED) return Fail(err, "bad award");
  return true;
}

bool CareerParseFile(const void* data, size_t size, CareerInfo* out, std::string* err) {
  const uint8_t* p = (const uint8_t*)data;
  if (!p || size < (size_t)CAREER_FILE_HEADER) return Fail(err, "Can't read career header");
  if (GetU32(p) != kCareerTag || GetU32(p + 4) != CAREER_FILE_VERSION || GetU32(p + 8) != CAREER_INFO_SIZE)
    return Fail(err, "Bad or corrupt career file");
  if (size != (size_t)CAREER_FILE_SIZE) return Fail(err, "Bad or corrupt career file");
  CareerInfo rec;
  uint8_t* plain = (uint8_t*)&rec;
  // XOR with the same byte undoes itself: 0x41 is stored as 0x1B, and 0x1B ^ 0x5A gives 0x41
  // again.
  for (int i = 0; i < CAREER_INFO_SIZE; ++i) plain[i] = p[CAREER_FILE_HEADER + i] ^ CAREER_SCRAMBLE;
  if (Checksum(plain, CAREER_INFO_SIZE) != GetU32(p + 12)) return Fail(err, "checksum fails");
  std::string why;
  if (!CareerInfoValid(rec, &why)) {
    if (err) *err = "Bad or corrupt career file: " + why;
    return false;
  }
  *out = rec;
  return true;
}
