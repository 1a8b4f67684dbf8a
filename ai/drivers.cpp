// Driver roster: record checks, old forms, built-in drivers, the roster and
// the driver map.
#include "ai/drivers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ai/ai_api.h"
#include "ai/ai_local.h"
#include "ai/drivers_local.h"
#include "useful/file.h"
#include "useful/file_shown.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/random.h"
#include "useful/strcase.h"

namespace {

// Keeps one shared roster, filled once by AIDriversBegin from a resource file or, failing that,
// from the built-in names with random records. A file image passes AIRosterParse before it enters
// the roster, and older layouts go through AIRosterConvert and come out as a new file instead.
// Lookups clamp the level and wrap the driver number, while the driver map decides which driver
// number sits in each car. AIDriversBegin must run before a record or name is asked for, and
// before AISetDriverMap, since it resets the map.
const char* const kLevelNames[AI_STRENGTH_COUNT] = {"Easy",    "Intermediate", "Hard",    "Career1",
                                                    "Career2", "Career3",      "Career4", "Career5"};

// ---------------------------------------------------------------- built-in drivers

enum Randomiser { RAND_BASE, RAND_EASY, RAND_MEDIUM, RAND_HARD };

struct BuiltIn {
  const char* name;
  int level;
  Randomiser kind;
};

// Twelve at each of the first three levels, one at each career level.
const BuiltIn kBuiltIns[] = {
    {"Barney", 0, RAND_EASY},   {"Clem", 0, RAND_EASY},     {"Dottie", 0, RAND_EASY},   {"Elmer", 0, RAND_EASY},
    {"Floyd", 0, RAND_EASY},    {"Gus", 0, RAND_EASY},      {"Hattie", 0, RAND_EASY},   {"Irwin", 0, RAND_EASY},
    {"Jolene", 0, RAND_EASY},   {"Mabel", 0, RAND_EASY},    {"Otis", 0, RAND_EASY},     {"Percy", 0, RAND_EASY},
    {"Ansel", 1, RAND_MEDIUM},  {"Brigid", 1, RAND_MEDIUM}, {"Cyrus", 1, RAND_MEDIUM},  {"Delphine", 1, RAND_MEDIUM},
    {"Emrys", 1, RAND_MEDIUM},  {"Fenna", 1, RAND_MEDIUM},  {"Gideon", 1, RAND_MEDIUM}, {"Halvard", 1, RAND_MEDIUM},
    {"Ingrid", 1, RAND_MEDIUM}, {"Jasper", 1, RAND_MEDIUM}, {"Kaia", 1, RAND_MEDIUM},   {"Lucan", 1, RAND_MEDIUM},
    {"Magnus", 2, RAND_HARD},   {"Nadia", 2, RAND_HARD},    {"Oskar", 2, RAND_HARD},    {"Petra", 2, RAND_HARD},
    {"Quentin", 2, RAND_HARD},  {"Rhiannon", 2, RAND_HARD}, {"Stellan", 2, RAND_HARD},  {"Tamsin", 2, RAND_HARD},
    {"Ulrich", 2, RAND_HARD},   {"Vesna", 2, RAND_HARD},    {"Wolfram", 2, RAND_HARD},  {"Xenia", 2, RAND_HARD},
    {"Yannick", 3, RAND_BASE},  {"Zelda", 4, RAND_BASE},    {"Anouk", 5, RAND_BASE},    {"Bastian", 6, RAND_BASE},
    {"Corvin", 7, RAND_BASE},
};
// 36 drivers over the first three levels plus 5 career drivers. Each level stays within the
// AI_LEVEL_DRIVERS slots that AIDriversBegin checks while it fills the table.
static_assert(sizeof(kBuiltIns) / sizeof(kBuiltIns[0]) == 41);

// a + r (b - a) / 1000 for r in 0..999.
float Draw(float a, float b) { return a + (float)RandomInt(1000) * (b - a) / 1000.0f; }
// An integer a..b, both included.
int DrawInt(int a, int b) { return RandomRange(a, b + 1); }

// Starts from the defaults and overwrites fields with draws in a fixed order: eight from Draw,
// then three from DrawInt. The draws come from one random sequence, so moving a line changes the
// values the later fields receive. Draw never quite reaches its upper end: Draw(0, 1) gives at
// most 0.999.
AIDriverRecord Randomise(Randomiser kind) {
  AIDriverRecord r = AIDriverDefaults();
  r.patience = Draw(0, 1);
  // Career drivers differ from the defaults in patience alone.
  if (kind == RAND_BASE) return r;
  struct Range {
    float a, b;
  };
  struct Table {
    Range gear, throttle, steer, speed, shock, bump, hold;
    // Both ends of these whole-number ranges can be drawn. The weights end up in a uint8_t, so w1
    // must stay at 255 or below.
    int w0, w1, p0, p1;
  };
  static const Table t[3] = {
      {{0.75f, 0.9f}, {1, 1.2f}, {1.4f, 2.2f}, {0.8f, 1.2f}, {2, 4}, {0.5f, 1.5f}, {0.6f, 0.85f}, 150, 199, 2, 3},
      {{0.95f, 1.05f}, {1, 2}, {1.1f, 1.5f}, {0.9f, 1.0f}, {2, 4}, {0.25f, 1}, {0.6f, 0.8f}, 200, 239, 1, 2},
      {{0.95f, 1.35f},
       {2.3f, 2.7f},
       {0.8f, 1.0f},
       {1.02f, 1.1f},
       {1.5f, 2.5f},
       {0.1f, 0.7f},
       {0.1f, 0.4f},
       230,
       249,
       1,
       1},
  };
  // The table has no row for RAND_BASE, which has already returned: RAND_EASY is row 0 and
  // RAND_HARD row 2.
  const Table& x = t[kind - RAND_EASY];
  r.gear_factor = Draw(x.gear.a, x.gear.b);
  r.throttle_scale = Draw(x.throttle.a, x.throttle.b);
  r.steer_time = Draw(x.steer.a, x.steer.b);
  // AICar::TargetPoint multiplies the line's speed by this, so with no slowdown a factor of 1.1
  // turns 30 m/s into 33 m/s.
  r.speed_factor = Draw(x.speed.a, x.speed.b);
  r.shock_time = Draw(x.shock.a, x.shock.b);
  r.bump_time = Draw(x.bump.a, x.bump.b);
  // AICar::Drive raises a hold below 0.8 to 0.8, so among these ranges only an easy driver's draw
  // between 0.8 and 0.85 changes how the brake is released.
  r.brake_hold = Draw(x.hold.a, x.hold.b);
  r.relaxed_weight = (uint8_t)DrawInt(x.w0, x.w1);
  r.apex_weight = (uint8_t)DrawInt(x.w0, x.w1);
  r.period = DrawInt(x.p0, x.p1);
  // The level both pedals start from in AISpeedPedals. At 2.5 m/s over on a hot entry the brake is
  // 0.8 + 0.375 = 1.175, which Drive clamps to 1, and the throttle is 0.8 - 0.375 = 0.425 before
  // the throttle scale.
  r.pedal_bias = 0.8f;
  return r;
}

// ---------------------------------------------------------------- checks

bool Fail(std::string* err, const char* fmt, long a = 0, long b = 0, long c = 0) {
  // A null err means the caller wants only the verdict. The return value is false in either case,
  // so a check can end with "return Fail(...)". The numbers arrive as long, so formats must use
  // %ld, three at most.
  if (err) {
    char buf[160];
    snprintf(buf, sizeof buf, fmt, a, b, c);
    *err = buf;
  }
  return false;
}

// Checks one record before anything computes with it and stops at the first problem. It assumes
// the fields ahead of car_name are 4 bytes wide, apart from the weight bytes that share one such
// slot. The reported position is the byte offset in the record, for example 24 for k = 6.
bool RecordOk(const AIDriverRecord& r, int level, int i, std::string* err) {
  float f[(offsetof(AIDriverRecord, car_name)) / 4];
  memcpy(f, &r, sizeof f);
  for (size_t k = 0; k < sizeof f / 4; k++) {
    if (k == 1 || k == 14) continue;  // period, the weight bytes
    if (!std::isfinite(f[k]))
      return Fail(err, "AIDriverResource level %ld driver %ld: value at %ld is not a number", level, i, (long)k * 4);
  }
  for (int t = 0; t < AI_TRACK_ENTRIES; t++) {
    // Walks the entry's six floats through a pointer to the first, so first_factor must stay at
    // the front with the others packed behind it.
    const float* e = &r.track[t].first_factor;
    for (int k = 0; k < 6; k++)
      if (!std::isfinite(e[k]))
        return Fail(err, "AIDriverResource level %ld driver %ld: track entry %ld is not a number", level, i, t);
  }
  if (r.period < 0) return Fail(err, "AIDriverResource level %ld driver %ld: period %ld", level, i, r.period);
  // AICar::Drive divides by the steering time to get its rate limit: 1.0 allows 2 / 31.25 = 0.064
  // of full lock a tick, and 0 would leave no finite limit.
  if (!(r.steer_time > 0))
    return Fail(err, "AIDriverResource level %ld driver %ld: steering time of 0 or less", level, i);
  // The name is used as a C string, so a zero byte must lie inside the array or a reader would run
  // past it.
  if (!memchr(r.car_name, 0, sizeof r.car_name))
    return Fail(err, "AIDriverResource level %ld driver %ld: car name without an end", level, i);
  return true;
}

// ---------------------------------------------------------------- module state

struct Roster {
  bool begun = false;
  bool from_file = false;
  AIDriverRecord tab[AI_STRENGTH_COUNT][AI_LEVEL_DRIVERS];
  std::string names[AI_STRENGTH_COUNT][AI_LEVEL_DRIVERS];
  // Drivers in use at each level. Slot divides by it, so it must be at least 1 at every level once
  // AIDriversBegin is done.
  int cnt[AI_STRENGTH_COUNT] = {};
  int offset = 0;
  int map[MAX_CARS] = {};
  // Cars from 0 up to this have a driver. Entries of map beyond it may be left from an earlier,
  // longer map.
  int map_cnt = 0;
};
Roster g_roster;

// Returns true only when the roster has been filled from this file. A missing, refused or
// converted file gives false and leaves the roster as it was, because nothing is copied until the
// whole image has parsed.
bool LoadFile(const char* name) {
  int version = 0, size = 0;
  const void* res = ResourceGetQuietBasic(name, AIDR_TYPE, &version, &size);
  if (!res) return false;
  std::vector<uint8_t> conv;
  int conv_version = 0;
  const char* save_name = nullptr;
  bool ok = false;
  // A version-2 image of another size falls through to the converter, which knows one shorter form
  // of that version.
  if (version == AIDR_VERSION && (size_t)size == AIDR_SIZE) {
    AIRoster r;
    std::string err;
    if (AIRosterParse(res, (size_t)size, version, &r, &err)) {
      for (int s = 0; s < AI_STRENGTH_COUNT; s++) {
        g_roster.cnt[s] = (int)r.level[s].size();
        for (int i = 0; i < g_roster.cnt[s]; i++) {
          g_roster.tab[s][i] = r.level[s][i];
          g_roster.tab[s][i].name_slot = 0;
          char key[64];
          // The shown names are looked up by level and slot, such as "AIDriverName:Easy:Driver0",
          // so reordering the records in a file gives them different names.
          snprintf(key, sizeof key, "AIDriverName:%s:Driver%d", kLevelNames[s], i);
          g_roster.names[s][i] = Xlat(key);
        }
      }
      ok = true;
    } else {
      LogReport("%s: %s", name, err.c_str());
    }
  } else if (AIRosterConvert(res, (size_t)size, version, &conv, &conv_version, &save_name)) {
    // A converted roster is saved for the developer and not used this run.
    if (version == AIDR_VERSION) LogReport("converted 2old to 2");
    char path[300];
    snprintf(path, sizeof path, "%s%s", ResourceUserFolder(), save_name);
    std::vector<uint8_t> img = ResourceSingleImage(AIDR_TYPE, (uint32_t)conv_version, conv.data(), conv.size());
    FileMakePath(ResourceUserFolder());
    if (FileSaveAtomic(path, img.data(), img.size()))
      LogReport("Conversion saved to %.*s", LOG_CLIP, FileShownPath(path).c_str());
    else
      LogError("Shucks! Can't create %.*s", LOG_CLIP, FileShownPath(path).c_str());
  } else if (version == AIDR_VERSION) {
    LogReport("AIDriverResource size mismatch: %d != %d", size, (int)AIDR_SIZE);
  } else {
    LogReport("Can't convert AIDriverResource version %d", version);
  }
  // Every path that got the resource comes through here. The roster, the converted bytes and the
  // literal save_name are all separate from it by now.
  ResourceForget(res);
  return ok;
}

// The line is passed in so that the assertion reports the caller's place, not this helper's.
void Check(bool ok, int line, const char* text) {
  if (!ok) LogAssert(line, "drivers", text);
}

// Clamps instead of refusing: with eight levels, -1 becomes 0 and 9 becomes 7.
int LevelIndex(int level) { return level < 0 ? 0 : level >= AI_STRENGTH_COUNT ? AI_STRENGTH_COUNT - 1 : level; }

// Wraps a driver number into the level's roster, so a level with few drivers can still fill every
// car. With 12 drivers and offset 0, driver 14 gets slot 2 and driver -1 gets slot 11; with a
// single career driver every number gives slot 0. The level must already be clamped.
int Slot(int level, int driver) {
  int n = g_roster.cnt[level];
  Check(n > 0, __LINE__, "N > 0");
  int k = (driver + g_roster.offset) % n;
  return k < 0 ? k + n : k;
}

}  // namespace

AIDriverRecord AIDriverDefaults() {
  AIDriverRecord r;
  // Clears the whole record first, since fields not set below, such as patience, must be 0 and the
  // record is later copied to files as raw bytes.
  memset(&r, 0, sizeof r);
  r.period = 1;
  r.brake_hold = 0.6f;
  r.throttle_scale = 2.4f;
  r.gear_factor = 1.0f;
  r.speed_factor = 1.0f;
  r.steer_time = 1.0f;
  r.power = 1.0f;
  r.pedal_bias = 1.0f;
  r.relaxed_weight = r.apex_weight = r.third_weight = 255;
  r.bump_factor = r.shock_factor = 1.0f;
  for (float& f : r.reserved68) f = 1.0f;
  r.reserved88 = 100.0f;
  r.reserved92 = 0.1667f;
  r.prox_decay = 0.999f;
  r.reserved100 = 150.0f;
  r.reserved104 = 10.0f;
  r.setup_factor = 1.0f;
  strcpy(r.car_name, "zorvo");
  for (AITrackEntry& e : r.track) e = AITrackEntry{1.0f, 144.0f, -1.0f, 1.0f, 1.0f, 0.0f};
  return r;
}

// Validates the whole image into a local roster and moves it out at the end, so a failure leaves
// *out untouched. A null out only checks. The exact size test comes first because the offsets
// below rely on it.
bool AIRosterParse(const void* data, size_t size, int version, AIRoster* out, std::string* err) {
  if (version != AIDR_VERSION) return Fail(err, "AIDriverResource version %ld (want %ld)", version, AIDR_VERSION);
  if (size != AIDR_SIZE) return Fail(err, "AIDriverResource size mismatch: %ld != %ld", (long)size, (long)AIDR_SIZE);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  AIRoster r;
  for (int s = 0; s < AI_STRENGTH_COUNT; s++) {
    const uint8_t* lv = p + s * AIDR_LEVEL_SIZE;
    int32_t cnt = ResReadInt(lv + AI_LEVEL_DRIVERS * sizeof(AIDriverRecord));
    // Zero is refused as well, because a level without drivers would leave Slot nothing to choose
    // from.
    if (cnt < 1 || cnt > AI_LEVEL_DRIVERS)
      return Fail(err, "AIDriverResource level %ld has %ld drivers (1 to %ld)", s, cnt, AI_LEVEL_DRIVERS);
    r.level[s].resize((size_t)cnt);
    for (int i = 0; i < cnt; i++) {
      memcpy(&r.level[s][i], lv + i * sizeof(AIDriverRecord), sizeof(AIDriverRecord));
      if (!RecordOk(r.level[s][i], s, i, err)) return false;
    }
  }
  if (out) *out = std::move(r);
  return true;
}

// Builds an image in the current layout. Slots past a level's count hold default records, and
// drivers beyond AI_LEVEL_DRIVERS are dropped. An empty level is written with count 0, which
// AIRosterParse refuses.
std::vector<uint8_t> AIRosterPayload(const AIRoster& roster) {
  std::vector<uint8_t> out(AIDR_SIZE, 0);
  AIDriverRecord def = AIDriverDefaults();
  for (int s = 0; s < AI_STRENGTH_COUNT; s++) {
    uint8_t* lv = out.data() + s * AIDR_LEVEL_SIZE;
    int cnt = (int)std::min(roster.level[s].size(), (size_t)AI_LEVEL_DRIVERS);
    for (int i = 0; i < AI_LEVEL_DRIVERS; i++) {
      AIDriverRecord r = i < cnt ? roster.level[s][i] : def;
      r.name_slot = 0;
      memcpy(lv + i * sizeof(AIDriverRecord), &r, sizeof r);
    }
    ResPut32(lv + AI_LEVEL_DRIVERS * sizeof(AIDriverRecord), (uint32_t)cnt);
  }
  return out;
}

// Chooses the old layout by version and size together, as the fixed offsets are right only for
// that pair. Any other pair returns false with the outputs untouched. One call makes one step:
// version 0 becomes version 1, which needs another conversion to reach version 2.
bool AIRosterConvert(const void* data, size_t size, int version, std::vector<uint8_t>* out, int* out_version,
                     const char** save_name) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  AIDriverRecord def = AIDriverDefaults();
  if (version == 0 && size == AIDR_V0_SIZE) {
    // Records of 124 bytes become version-1 records of 448: the first 108
    // carry over, the rest takes the defaults (track entries of 20 bytes).
    const size_t in_rec = 124, out_rec = 448;
    out->assign(AIDR_V1_SIZE, 0);
    for (int s = 0; s < AI_STRENGTH_COUNT; s++) {
      // A level is 16 records and a 4-byte count, so level 1 starts at byte 16 * 124 + 4 = 1988 of
      // the input.
      const uint8_t* lv = p + s * (16 * in_rec + 4);
      uint8_t* ov = out->data() + s * (16 * out_rec + 4);
      for (int i = 0; i < 16; i++) {
        uint8_t* o = ov + i * out_rec;
        memcpy(o, &def, 112);
        for (int t = 0; t < 16; t++) memcpy(o + 112 + t * 20, &def.track[t], 20);
        // Must follow the copy of the defaults: it overwrites the first 108 bytes, leaving bytes
        // 108 to 111 at their default. The last 16 bytes of the old record are not carried over.
        memcpy(o, lv + i * in_rec, 108);
      }
      memcpy(ov + 16 * out_rec, lv + 16 * in_rec, 4);
    }
    *out_version = 1;
    *save_name = "conv01.adr";
    return true;
  }
  if (version == 1 && size == AIDR_V1_SIZE) {
    const size_t in_rec = 448;
    out->assign(AIDR_SIZE, 0);
    for (int s = 0; s < AI_STRENGTH_COUNT; s++) {
      const uint8_t* lv = p + s * (16 * in_rec + 4);
      uint8_t* ov = out->data() + s * AIDR_LEVEL_SIZE;
      for (int i = 0; i < 16; i++) {
        AIDriverRecord r = def;
        memcpy(&r, lv + i * in_rec, 112);
        // An old entry holds five floats and the current one six, so the sixth keeps its default
        // of 0.
        for (int t = 0; t < 16; t++) memcpy(&r.track[t], lv + i * in_rec + 112 + t * 20, 20);
        memcpy(ov + i * sizeof r, &r, sizeof r);
      }
      memcpy(ov + 16 * sizeof(AIDriverRecord), lv + 16 * in_rec, 4);
    }
    *out_version = 2;
    *save_name = "conv12.adr";
    return true;
  }
  if (version == 2 && size == AIDR_V2_SHORT_SIZE) {
    out->assign(AIDR_SIZE, 0);
    // The short form matches the start of the current layout, so it is copied as it stands and the
    // levels from 3 up are filled in after it.
    memcpy(out->data(), p, AIDR_V2_SHORT_SIZE);
    for (int s = 3; s < AI_STRENGTH_COUNT; s++) {
      uint8_t* ov = out->data() + s * AIDR_LEVEL_SIZE;
      for (int i = 0; i < 16; i++) memcpy(ov + i * sizeof def, &def, sizeof def);
      for (const BuiltIn& b : kBuiltIns)
        if (b.level == s) {
          // Drawn afresh on each conversion, so converting the same file twice can give career
          // drivers with different patience.
          AIDriverRecord r = Randomise(b.kind);
          memcpy(ov, &r, sizeof r);
        }
      ResPut32(ov + 16 * sizeof(AIDriverRecord), 1);
    }
    *out_version = 2;
    *save_name = "conv2old.adr";
    return true;
  }
  return false;
}

const char* AIStrengthName(int level) { return kLevelNames[LevelIndex(level)]; }

// Must be paired with AIDriversEnd, since a second call in a row fails the first check. The order
// matters: the roster is cleared before the map is reset, and the files are tried before the
// built-ins are entered.
void AIDriversBegin() {
  Check(!g_roster.begun, __LINE__, "lounge == NULL");
  g_roster = Roster();
  g_roster.begun = true;
  AIResetDriverMap();
  // The built-ins are drawn every time, used or not.
  AIDriverRecord built[sizeof kBuiltIns / sizeof kBuiltIns[0]];
  // Takes 36 * 11 + 5 = 401 draws. The index matches kBuiltIns, which pairs each record with its
  // name further down.
  for (size_t i = 0; i < sizeof kBuiltIns / sizeof kBuiltIns[0]; i++) built[i] = Randomise(kBuiltIns[i].kind);
  // The "*" file is tried first, and if it loads the plain one is not read. If it is missing,
  // refused or merely converted, the plain file gets its turn.
  if (LoadFile("*aidriver.adr")) {
    LogReport("warning: using \"development\" aidrivers");
    g_roster.from_file = true;
  } else if (LoadFile("aidriver.adr")) {
    g_roster.from_file = true;
  }
  // A file replaces the built-in roster completely; the two are never mixed.
  if (g_roster.from_file) return;
  for (int s = 0; s < AI_STRENGTH_COUNT; s++) g_roster.cnt[s] = 0;
  for (size_t i = 0; i < sizeof kBuiltIns / sizeof kBuiltIns[0]; i++) {
    int s = kBuiltIns[i].level;
    Check(g_roster.cnt[s] < AI_LEVEL_DRIVERS, __LINE__, "str[s].cnt < ARRAY_N(str[s].tab)");
    g_roster.tab[s][g_roster.cnt[s]] = built[i];
    g_roster.names[s][g_roster.cnt[s]] = kBuiltIns[i].name;
    g_roster.cnt[s]++;
  }
  for (int s = 0; s < AI_STRENGTH_COUNT; s++)
    if (g_roster.cnt[s] == 0) LogPanic("ai:driver:  No %s drivers defined.", kLevelNames[s]);
}

// Only the flag is cleared. The records, names and map stay in memory until the next
// AIDriversBegin overwrites them.
void AIDriversEnd() { g_roster.begun = false; }
bool AIDriversBegun() { return g_roster.begun; }
bool AIDriversFromFile() { return g_roster.from_file; }

int AIDriverCount(int level) { return g_roster.cnt[LevelIndex(level)]; }

// The pointer leads into the shared roster, so the next AIDriversBegin changes what it shows.
// Drivers that wrap to the same slot share one record.
const AIDriverRecord* AIDriverGet(int level, int driver) {
  Check(g_roster.begun, __LINE__, "lounge");
  int s = LevelIndex(level);
  return &g_roster.tab[s][Slot(s, driver)];
}

// The text belongs to the roster's string; copy it if it must outlast the next AIDriversBegin.
const char* AIDriverDisplayName(int level, int driver) {
  Check(g_roster.begun, __LINE__, "lounge");
  int s = LevelIndex(level);
  return g_roster.names[s][Slot(s, driver)].c_str();
}

void AIResetDriverMap() {
  for (int i = 0; i < MAX_CARS; i++) g_roster.map[i] = i;
  g_roster.map_cnt = MAX_CARS;
}

bool AIDriverMapValid(const int* indices, int count, std::string* err) {
  if (count < 0 || count > MAX_CARS) return Fail(err, "driver map of %ld cars (0 to %ld)", count, MAX_CARS);
  for (int i = 0; i < count; i++)
    if (indices[i] < 0 || indices[i] >= AI_LEVEL_DRIVERS)
      return Fail(err, "driver map: car %ld has driver %ld (0 to 15)", i, indices[i]);
  return true;
}

// An index out of range returns false and keeps the old map, but a driver listed twice ends in
// LogPanic. The range check has to come first because the indices then address seen[]. Only the
// first count entries are replaced, and a count of 0 leaves no car with a driver.
bool AISetDriverMap(const int* indices, int count) {
  std::string err;
  if (!AIDriverMapValid(indices, count, &err)) {
    LogError("AISetDriverMap: %s", err.c_str());
    return false;
  }
  bool seen[AI_LEVEL_DRIVERS] = {};
  for (int i = 0; i < count; i++) {
    if (seen[indices[i]]) LogPanic("verify_driver_map: Driver %d is driving more than one car.", indices[i]);
    seen[indices[i]] = true;
  }
  g_roster.map_cnt = count;
  for (int i = 0; i < count; i++) g_roster.map[i] = indices[i];
  return true;
}

int AIGetDriverMapCount() { return g_roster.map_cnt; }

// Gives the map's number without wrapping it. AILineKey writes that number in hex, so driver 14 is
// "e" in the key even where a roster of 12 gives the car the record in slot 2.
int AIGetDriverForCar(int car) {
  Check(car >= 0 && car < g_roster.map_cnt, __LINE__, "car >= 0 && car < driver_map.cnt");
  return g_roster.map[car];
}

// The reverse search compares unwrapped numbers too, so pass a number from the map, not a roster
// slot. A driver without a car ends in LogPanic, so there is no "not found" value to test for.
int AIGetCarForDriver(int driver) {
  for (int i = 0; i < g_roster.map_cnt; i++)
    if (g_roster.map[i] == driver) return i;
  LogPanic("AIGetCarForDriver: No car for driver %d", driver);
}

// A name too long for the buffer is cut and still ends in a zero byte. With a size of 0 or less
// the buffer is not written at all.
void AIGetDriverName(char* buffer, int size, int car) {
  Check(g_roster.begun, __LINE__, "lounge");
  if (size <= 0) return;
  snprintf(buffer, (size_t)size, "%s", AIDriverDisplayName(AIGetStrength(), AIGetDriverForCar(car)));
}

const AIDriverRecord* AIGetDriverRecord(int car) {
  Check(g_roster.begun, __LINE__, "lounge");
  return AIDriverGet(AIGetStrength(), AIGetDriverForCar(car));
}

bool AIDriverStub() { return false; }
