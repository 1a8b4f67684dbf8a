// Roster text source reader.
#include "ai/rostertext.h"

#include <cstdio>
#include <cstring>

#include "ai/drivers_local.h"
#include "useful/strcase.h"
#include "useful/textscan.h"

namespace {

// Reads the roster and its lap times from text, one line at a time. AIRosterFromText runs first,
// building levels and drivers with a table that maps field names to record members.
// AIRosterLapTimes then fills in times for the drivers already there, matching them by position.
// Both stop at the first error with a line-numbered message, and both change the caller's roster
// only after the whole text has been accepted.
struct Field {
  const char* name;
  size_t offset;
  char kind;  // 'f' float, 'i' int32, 'b' byte
  double lo, hi;
};

// The kind must match the member's real type, because SetField writes raw bytes at the offset:
// four for 'f' and 'i', one for 'b'. Both limits are themselves allowed, so period takes 0 and 16.
const Field kFields[] = {
    {"patience", offsetof(AIDriverRecord, patience), 'f', 0, 60},
    {"period", offsetof(AIDriverRecord, period), 'i', 0, 16},
    {"brake_hold", offsetof(AIDriverRecord, brake_hold), 'f', 0, 1},
    {"bump_time", offsetof(AIDriverRecord, bump_time), 'f', 0, 60},
    {"shock_time", offsetof(AIDriverRecord, shock_time), 'f', 0, 60},
    {"throttle_scale", offsetof(AIDriverRecord, throttle_scale), 'f', 0, 10},
    {"gear_factor", offsetof(AIDriverRecord, gear_factor), 'f', 0.1, 10},
    {"speed_factor", offsetof(AIDriverRecord, speed_factor), 'f', 0.1, 2},
    {"steer_time", offsetof(AIDriverRecord, steer_time), 'f', 0.05, 10},
    {"mass", offsetof(AIDriverRecord, mass), 'f', 0, 20000},
    {"power", offsetof(AIDriverRecord, power), 'f', 0, 10},
    {"pedal_bias", offsetof(AIDriverRecord, pedal_bias), 'f', 0, 1},
    {"relaxed_weight", offsetof(AIDriverRecord, relaxed_weight), 'b', 0, 255},
    {"apex_weight", offsetof(AIDriverRecord, apex_weight), 'b', 0, 255},
    {"third_weight", offsetof(AIDriverRecord, third_weight), 'b', 0, 255},
    {"bump_factor", offsetof(AIDriverRecord, bump_factor), 'f', 0, 100},
    {"shock_factor", offsetof(AIDriverRecord, shock_factor), 'f', 0, 100},
    {"prox_decay", offsetof(AIDriverRecord, prox_decay), 'f', 0, 1},
    {"setup_factor", offsetof(AIDriverRecord, setup_factor), 'f', 0, 10},
};

// The result is false in every case, so a caller can report and leave in one statement. A null err
// drops the message.
bool Fail(std::string* err, int line, const std::string& why) {
  if (err) *err = "line " + std::to_string(line) + ": " + why;
  return false;
}

bool SetField(AIDriverRecord* r, const Field& f, std::string_view word, int line, std::string* err) {
  double v;
  if (!TextToDouble(word, &v)) return Fail(err, line, std::string(f.name) + " is not a number");
  if (v < f.lo || v > f.hi) return Fail(err, line, std::string(f.name) + " is out of its range");
  unsigned char* p = reinterpret_cast<unsigned char*>(r) + f.offset;
  if (f.kind == 'f') {
    float x = (float)v;
    memcpy(p, &x, 4);
  } else {
    // The value must survive a round trip through an integer: 2.5 becomes 2, differs and is
    // refused.
    if (v != (double)(long)v) return Fail(err, line, std::string(f.name) + " must be a whole number");
    if (f.kind == 'i') {
      int32_t x = (int32_t)v;
      memcpy(p, &x, 4);
    } else {
      *p = (uint8_t)v;
    }
  }
  return true;
}

}  // namespace

bool AIRosterFromText(std::string_view text, AIRosterText* out, std::string* err) {
  AIRosterText r;
  TextScan scan(text);
  // -1 means no level has been seen yet, which also makes the first expected level 0.
  int level = -1;
  while (scan.NextLine()) {
    std::string word;
    scan.Word(&word);
    if (word == "level") {
      std::string name;
      if (!scan.Word(&name) || !scan.AtEnd()) return Fail(err, scan.line(), "level wants one name");
      // Only the next level in order is accepted, so Hard straight after Easy fails, as does a
      // repeated level. The count is tested first, so AIStrengthName is not asked for a level past
      // the last.
      int want = level + 1;
      if (want >= AI_STRENGTH_COUNT || StrCaseCmp(name.c_str(), AIStrengthName(want)) != 0)
        return Fail(err, scan.line(),
                    "level " + name + " out of order (levels go Easy, Intermediate, Hard, Career1..5)");
      // A level is known to be complete only when the next one starts. The last level gets the
      // same test after the loop.
      if (level >= 0 && r.roster.level[level].empty()) return Fail(err, scan.line(), "the level before has no drivers");
      level = want;
    } else if (word == "driver") {
      if (level < 0) return Fail(err, scan.line(), "driver before the first level");
      std::string name;
      if (!scan.Word(&name)) return Fail(err, scan.line(), "driver without a name");
      if (name.size() > 12) return Fail(err, scan.line(), "driver name " + name + " is longer than 12 characters");
      if (r.roster.level[level].size() >= AI_LEVEL_DRIVERS)
        return Fail(err, scan.line(), "more than 16 drivers at a level");
      // A line needs to give only the fields that differ from the defaults. If a field is
      // repeated, the later value wins.
      AIDriverRecord rec = AIDriverDefaults();
      std::string key, value;
      while (scan.Word(&key)) {
        if (!scan.Word(&value)) return Fail(err, scan.line(), key + " without a value");
        if (key == "car") {
          // The name must be shorter than the array so that a zero byte remains after it. Clearing
          // the array first removes what is left of a longer earlier name.
          if (value.size() >= sizeof rec.car_name) return Fail(err, scan.line(), "car name too long");
          memset(rec.car_name, 0, sizeof rec.car_name);
          memcpy(rec.car_name, value.data(), value.size());
          continue;
        }
        const Field* f = nullptr;
        for (const Field& x : kFields)
          if (key == x.name) f = &x;
        if (!f) return Fail(err, scan.line(), "unknown field " + key);
        if (!SetField(&rec, *f, value, scan.line(), err)) return false;
      }
      // The record and its display name are added together, so one index serves both lists.
      r.roster.level[level].push_back(rec);
      r.names[level].push_back(name);
    } else {
      return Fail(err, scan.line(), "unknown line " + word);
    }
  }
  // Levels can only advance one at a time, so reaching the last index proves that all of them were
  // given.
  if (level != AI_STRENGTH_COUNT - 1) return Fail(err, scan.line(), "the roster must have all eight levels");
  if (r.roster.level[level].empty()) return Fail(err, scan.line(), "the last level has no drivers");
  if (out) *out = std::move(r);
  return true;
}

bool AIRosterLapTimes(std::string_view text, const std::function<int(const std::string&)>& track_number,
                      AIRosterText* roster, std::string* err) {
  TextScan scan(text);
  bool seen[AI_STRENGTH_COUNT][AI_TRACK_ENTRIES] = {};
  struct Row {
    int level, entry;
    std::vector<float> t;
  };
  // Holding the rows back means that an error on a late line leaves the roster as it was.
  std::vector<Row> rows;  // applied once all is read
  while (scan.NextLine()) {
    std::string word, level_name, track, way;
    scan.Word(&word);
    if (word != "laps") return Fail(err, scan.line(), "unknown line " + word);
    if (!scan.Word(&level_name) || !scan.Word(&track) || !scan.Word(&way))
      return Fail(err, scan.line(), "laps wants a level, a track and a way round");
    int level = -1;
    for (int l = 0; l < AI_STRENGTH_COUNT; l++)
      if (StrCaseCmp(level_name.c_str(), AIStrengthName(l)) == 0) level = l;
    if (level < 0) return Fail(err, scan.line(), "unknown level " + level_name);
    int number = track_number(track);
    // Only half the entries are track numbers, as the other half holds the same tracks reversed.
    // Track 3 reversed goes to entry 3 + 8 = 11.
    if (number < 0 || number >= AI_TRACK_ENTRIES / 2) return Fail(err, scan.line(), "unknown track " + track);
    if (way != "forward" && way != "reversed") return Fail(err, scan.line(), "the way round is forward or reversed");
    int entry = number + (way == "reversed" ? AI_TRACK_ENTRIES / 2 : 0);
    if (seen[level][entry]) return Fail(err, scan.line(), track + " " + way + " given twice at " + level_name);
    seen[level][entry] = true;
    Row r{level, entry, {}};
    std::string value;
    while (scan.Word(&value)) {
      double v;
      if (!TextToDouble(value, &v)) return Fail(err, scan.line(), "lap time " + value + " is not a number");
      // Written as a negated range so that a NaN, which fails every comparison, is refused too.
      if (!(v >= 10.0 && v <= 1000.0)) return Fail(err, scan.line(), "lap time " + value + " is outside 10 to 1000 s");
      r.t.push_back((float)v);
    }
    // This match keeps the index d below within the level's drivers, so the roster must be filled
    // before the lap times are read.
    if (r.t.size() != roster->roster.level[level].size())
      return Fail(
          err, scan.line(),
          std::to_string(r.t.size()) + " times for " + std::to_string(roster->roster.level[level].size()) + " drivers");
    rows.push_back(std::move(r));
  }
  // Entries of a track and way with no laps line keep the values they had.
  for (const Row& r : rows)
    for (size_t d = 0; d < r.t.size(); d++) roster->roster.level[r.level][d].track[r.entry].lap_time = r.t[d];
  return true;
}
