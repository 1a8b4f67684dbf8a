// The race setup record and its one validator for records from outside.
#include "race/worlddata.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "race/worlddata_local.h"
#include "useful/resource.h"

namespace {

// Returns false in every case, so a validator can report and reject in one statement. A null why
// skips the formatting, and longer reasons are cut to 159 characters.
bool Fail(std::string* why, const char* fmt, ...) {
  if (why) {
    char buf[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    *why = buf;
  }
  return false;
}

// Looks at no more than n bytes, so it can run on a raw field before any string function does.
bool Terminated(const char* s, size_t n) { return memchr(s, 0, n) != nullptr; }

bool Printable(const char* s) {
  for (; *s; s++) {
    // As unsigned, bytes from 0x80 up pass instead of turning negative and failing the < 0x20
    // test.
    unsigned char c = (unsigned char)*s;
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

struct Range {
  const char* name;
  int32_t value;
  int32_t count;  // valid values are 0..count-1
};

// Setup values by byte offset: the aero kit is an integer, the wheel lock the last value.
constexpr int SETUP_AERO_KIT = 112;
constexpr int SETUP_WHEEL_LOCK = 136;
constexpr int AERO_KIT_COUNT = 3;

}  // namespace

WorldData::WorldData() {
  // Clears the whole object, including unused car slots and name tails, so a fresh record's bytes
  // are the same each time.
  memset(static_cast<void*>(this), 0, sizeof *this);
  version = WORLDDATA_VERSION;
  size = WORLDDATA_SIZE;
}

void CarEntrySetNames(CarEntry* e, const char* driver, const char* car) {
  // The fill also supplies the terminators, since strncpy adds none when it cuts. A null name
  // leaves the field empty. Neither argument may point into this entry's names, as they are wiped
  // before the copy.
  memset(e->driver_name, 0, sizeof e->driver_name);
  memset(e->car_name, 0, sizeof e->car_name);
  if (driver) strncpy(e->driver_name, driver, sizeof e->driver_name - 1);
  if (car) strncpy(e->car_name, car, CAR_NAME_MAX);
}

bool RaceNameIsPlain(const char* name, size_t max) {
  // Reading one byte past max tells a name of exactly max characters from a longer one. Once n <=
  // max, a terminator is known to exist, so the string calls below stay in bounds.
  size_t n = strnlen(name, max + 1);
  if (n == 0 || n > max) return false;
  return Printable(name) && strcmp(name, ".") != 0 && ResourceNameIsPlain(name);
}

bool GameOptionsValidate(const GameOptions& o, std::string* why) {
  // Each count is one above the highest valid value, so the on/off options use 2.
  const Range ranges[] = {
      {"realism", o.realism, RE_COUNT},      {"time_of_day", o.time_of_day, GT_COUNT},
      {"weather", o.weather, WEATHER_COUNT}, {"field", o.field, FI_COUNT},
      {"race_type", o.race_type, RT_COUNT},  {"event_type", o.event_type, EV_COUNT},
      {"gc_type", o.gc_type, GC_COUNT},      {"ai_strength", o.ai_strength, AI_STRENGTH_COUNT},
      {"damage_on", o.damage_on, 2},         {"is_reversed", o.is_reversed, 2},
  };
  for (const Range& r : ranges)
    if (r.value < 0 || r.value >= r.count)
      return Fail(why, "options: %s %d outside 0..%d", r.name, (int)r.value, (int)r.count - 1);
  // These types lie within the EV_COUNT range checked above, so they need a rejection of their
  // own.
  if (o.event_type == EV_ZEROTO100 || o.event_type == EV_QUARTERMILEDRAG || o.event_type == EV_SKIDPAD)
    return Fail(why, "options: event type %d has no referee", (int)o.event_type);
  if (o.laps < 1 || o.laps > MAX_RACE_LAPS)
    return Fail(why, "options: laps %d outside 1..%d", (int)o.laps, MAX_RACE_LAPS);
  return true;
}

bool CarEntryValidate(const CarEntry& e, std::string* why) {
  if (e.type < PLAYER_CAR || e.type > GHOST_CAR) return Fail(why, "type %d is not a car type", (int)e.type);
  // Termination is tested before Printable, which reads on until it meets a zero byte.
  if (!Terminated(e.driver_name, sizeof e.driver_name)) return Fail(why, "driver name is not terminated");
  if (!Printable(e.driver_name)) return Fail(why, "driver name holds control characters");
  if (!Terminated(e.car_name, sizeof e.car_name)) return Fail(why, "car name is not terminated");
  if (!RaceNameIsPlain(e.car_name, CAR_NAME_MAX))
    return Fail(why, "car name is not a plain name of 1..%d characters", CAR_NAME_MAX);
  // Walks the 140 bytes as 35 four-byte values. All are floats except the integer at byte 112.
  for (int at = 0; at < CARENTRY_SETUP_SIZE; at += 4) {
    if (at == SETUP_AERO_KIT) {
      int32_t kit;
      // Copied out because setup is a plain byte array, and reading it through an int or float
      // pointer would break aliasing rules.
      memcpy(&kit, e.setup + at, 4);
      if (kit < 0 || kit >= AERO_KIT_COUNT)
        return Fail(why, "setup: aero kit %d outside 0..%d", (int)kit, AERO_KIT_COUNT - 1);
      continue;
    }
    float v;
    memcpy(&v, e.setup + at, 4);
    if (!std::isfinite(v)) return Fail(why, "setup: value at byte %d is not a number", at);
  }
  float lock;
  memcpy(&lock, e.setup + SETUP_WHEEL_LOCK, 4);
  // Written as a negated range so that a NaN, which fails both comparisons, would be rejected too.
  if (!(lock >= 0.01f && lock <= 1.01f)) return Fail(why, "setup: wheel lock %g outside 0.01..1.01", (double)lock);
  if (e.horn_ball != 0 && e.horn_ball != 1) return Fail(why, "horn ball flag %d is not 0 or 1", (int)e.horn_ball);
  return true;
}

bool WorldDataValidate(const WorldData& wd, std::string* why) {
  if (!wd.is_valid_version())
    return Fail(why, "version %d size %d, not version %d size %d", (int)wd.version, (int)wd.size, WORLDDATA_VERSION,
                WORLDDATA_SIZE);
  if (!Terminated(wd.trackname, sizeof wd.trackname)) return Fail(why, "track name is not terminated");
  if (!RaceNameIsPlain(wd.trackname, TRACKNAME_SIZE - 1)) return Fail(why, "track name is not a plain name");
  int n = wd.carlist.num_cars;
  // Must come before the loop, because car(i) does no range check of its own.
  if (n < 0 || n > MAX_CAR_ENTRY) return Fail(why, "carlist: %d cars outside 0..%d", n, MAX_CAR_ENTRY);
  for (int i = 0; i < n; i++) {
    std::string what;
    // The entry's reason is kept apart and prefixed with its index, as in "car 2: driver name is
    // not terminated".
    if (!CarEntryValidate(wd.car(i), &what)) return Fail(why, "car %d: %s", i, what.c_str());
    // Requiring the last position also limits the list to one ghost: of two, the earlier would
    // fail here.
    if (wd.car(i).type == GHOST_CAR && i != n - 1) return Fail(why, "car %d: a ghost car must be the last entry", i);
  }
  return GameOptionsValidate(wd.game_opts, why);
}

bool WorldDataFromBytes(const void* data, size_t n, WorldData* out, std::string* why) {
  if (!data || n != (size_t)WORLDDATA_SIZE) return Fail(why, "%zu bytes, not %d", data ? n : (size_t)0, WORLDDATA_SIZE);
  // Copied to a local record first, so out is left untouched when validation fails, and data needs
  // no particular alignment.
  WorldData wd;
  memcpy(static_cast<void*>(&wd), data, sizeof wd);
  if (!WorldDataValidate(wd, why)) return false;
  *out = wd;
  return true;
}
