// Race records and score files.
#include "race/records.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "physics/physics_api.h"
#include "race/records_local.h"
#include "race/worlddata.h"
#include "useful/file.h"
#include "useful/file_keep.h"
#include "useful/file_shown.h"
#include "useful/localtime.h"
#include "useful/log.h"
#include "useful/resource.h"

namespace {

// Test-track runs are not bounded by laps: their lists hold every run a lap
// number can name (one byte).
constexpr int kTestRuns = 255;

// Collects race, lap and stage records in memory while a race runs, then merges the player's
// results into the track's score file. RecordBegin sizes the three lists, copies the car names and
// opens the file; the RecordAdd functions go through Add into a list; RecordRaceEnd completes the
// race list, ranks results into the selected block, marks the new bests and saves; RecordEnd frees
// the lists. A list's count is stored with release after a new slot is filled, so a reader that
// loads the count with acquire finds whole records below it.
struct RecordList {
  const char* name = "";
  std::vector<RaceRecord> table;  // sized at begin, never reallocated during a race
  std::atomic<int> count{0};
  bool dropped = false;
};

// Names are copied at begin and cut to 12 and 32 characters plus the end byte, so adding a record
// needs no access to the world data.
struct CarNames {
  char driver[13];
  char car[33];
  bool player;
};

struct RecordState {
  RecordList lists[3];  // race, lap, stage
  CarNames cars[MAX_CARS] = {};
  int num_cars = 0;
  int race_type = 0;
  bool test_event = false;
  bool network = false;
  LocalTime date{};
  // Null when the options name no block of the score file; the lists still work then, and the race
  // end skips the merge.
  std::unique_ptr<RecordFile> file;
  // Until this is set, Add and AddRace return without a word, so late or early calls leave the
  // lists alone.
  bool begun = false;
};

RecordState& S() {
  static RecordState s;
  return s;
}

enum { LIST_RACE = 0, LIST_LAP = 1, LIST_STAGE = 2 };

void CopyName(char* out, size_t n, const char* in) {
  memset(out, 0, n);
  // The memset has already written the end byte, so copying at most n - 1 bytes leaves the text
  // ended; a null source gives an empty name.
  if (in) memcpy(out, in, std::min(n - 1, strlen(in)));
}

void Terminate(RaceRecord* r) {
  r->driver_name[sizeof r->driver_name - 1] = 0;
  r->car_name[sizeof r->car_name - 1] = 0;
}

// Car, lap and split together are the key, and a list holds at most one record per key. A new key
// is appended; an official record replaces an unofficial one in its slot. The count is read and
// later stored as n + 1, not incremented atomically, so only one thread at a time may add to a
// list.
void Add(int which, int car, int lap, int split, float time, bool unofficial, float speed, bool set_speed) {
  RecordState& s = S();
  if (!s.begun) return;
  RecordList& l = s.lists[which];
  // Car and lap are stored in one byte each, so a lap above 255 would wrap and collide with
  // another lap's key.
  if (car < 0 || car >= MAX_CARS || lap < 0 || lap > 255) {
    LogReport("Can't record %s for car %d, lap %d", l.name, car, lap);
    return;
  }
  int n = l.count.load(std::memory_order_relaxed);
  RaceRecord* slot = nullptr;
  for (int i = 0; i < n; i++) {
    RaceRecord& r = l.table[(size_t)i];
    if (r.car != car || r.lap != lap || r.split != split) continue;
    // Official beats unofficial; a repeat of what is there is dropped.
    if (!(r.flags & REC_UNOFFICIAL) || unofficial) return;
    slot = &r;
    break;
  }
  bool append = slot == nullptr;
  if (append) {
    if (n >= (int)l.table.size()) {
      // Reported once per list; the flag stays set until RecordBegin or RecordClearLists resets
      // it.
      if (!l.dropped) LogReport("Can't record %s, out of room! (%d held; later ones dropped)", l.name, n);
      l.dropped = true;
      return;
    }
    slot = &l.table[(size_t)n];
  }
  RaceRecord r;
  // Clears the padding too, since records are copied and written to the score file as raw bytes.
  memset(&r, 0, sizeof r);
  const CarNames& c = s.cars[car];
  memcpy(r.driver_name, c.driver, sizeof r.driver_name);
  memcpy(r.car_name, c.car, sizeof r.car_name);
  r.year = s.date.year;
  r.month = (uint8_t)s.date.month;
  r.day = (uint8_t)s.date.day;
  r.car = (uint8_t)car;
  r.flags = REC_VALID | (c.player ? REC_PLAYER : 0) | (unofficial ? REC_UNOFFICIAL : 0);
  r.split = (uint8_t)split;
  r.lap = (uint8_t)lap;
  r.time = time;
  r.speed = set_speed ? speed : 0.0f;
  r.race_type = s.race_type;
  r.source = -1;
  *slot = r;
  // Comes after the slot is written: a reader that sees the new count must also see the finished
  // record. A replaced record keeps its position, so the count stays.
  if (append) l.count.store(n + 1, std::memory_order_release);
}

void AddRace(int car, bool unofficial) {
  RecordState& s = S();
  if (!s.begun || car < 0 || car >= MAX_CARS) return;
  RecordList& laps = s.lists[LIST_LAP];
  int n = laps.count.load(std::memory_order_acquire);
  float best = -1, sum = 0, speed = -1;
  for (int i = 0; i < n; i++) {
    const RaceRecord& r = laps.table[(size_t)i];
    if (r.car != car) continue;
    if (best < 0 || r.time < best) best = r.time;
    if (r.speed > speed) speed = r.speed;
    sum += r.time;
  }
  // Without a lap the sum is 0, and -1 marks the race time as absent; ranking later takes only
  // times above 0.
  float race_time = sum > 0.0f ? sum : -1.0f;
  if (!(sum > 0.0f)) LogReport("Race of car %d recorded without a lap", car);
  Add(LIST_RACE, car, REC_NO_SPLIT, REC_NO_SPLIT, best, unofficial, 0, false);
  // Fill in the race values of the record just written (or kept).
  RecordList& races = s.lists[LIST_RACE];
  int rn = races.count.load(std::memory_order_acquire);
  // Add can't set race_time and was told to leave the speed at 0, so both are written here.
  for (int i = 0; i < rn; i++) {
    RaceRecord& r = races.table[(size_t)i];
    if (r.car == car) {
      r.race_time = race_time;
      r.speed = speed;
    }
  }
  // Each lap also carries the total of the race it belongs to.
  for (int i = 0; i < n; i++)
    if (laps.table[(size_t)i].car == car) laps.table[(size_t)i].race_time = race_time;
}

bool Finite(float f) { return std::isfinite(f); }

// Why a stored record cannot be one the game wrote, or null. Stored records
// carry no marks; an empty slot is all zero; times and speeds are positive
// (or 0 or -1: none); names end within their fields.
const char* DamageOf(const RaceRecord& r) {
  if (!(r.flags & REC_VALID)) {
    static const RaceRecord zero{};
    return memcmp(&r, &zero, sizeof r) == 0 ? nullptr : "an empty slot that is not blank";
  }
  if (r.flags & ~(REC_VALID | REC_PLAYER | REC_UNOFFICIAL)) return "unknown flags";
  // Only exactly -1 or a value from 0 up to, but not including, the limit passes; any other
  // negative fails.
  auto plausible = [](float v, float max) { return v == -1.0f || (v >= 0.0f && v < max); };
  if (!plausible(r.time, 1.0e6f) || !plausible(r.race_time, 1.0e7f)) return "a time out of range";
  if (!plausible(r.speed, 1.0e4f)) return "a speed out of range";
  if (r.month > 12 || r.day > 31) return "a bad date";
  for (const char* name : {r.driver_name, r.car_name}) {
    // The pointer comparison tells which of the two fields is being checked, as their sizes may
    // differ.
    size_t cap = name == r.driver_name ? sizeof r.driver_name : sizeof r.car_name;
    size_t n = strnlen(name, cap);
    if (n == cap) return "a name without its end";
    for (size_t i = 0; i < n; i++)
      if ((unsigned char)name[i] < 0x20 || name[i] == 0x7F) return "a name with a control byte";
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- score file

bool RecordFileCheck(const void* data, size_t n, std::string* why) {
  // The exact size is tested first, which keeps the header reads and the record loop below inside
  // the data. why may be null.
  if (n != (size_t)SCO_SIZE) {
    if (why) *why = "size " + std::to_string(n) + " (not " + std::to_string(SCO_SIZE) + ")";
    return false;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  int32_t size = ResReadInt(p), version = ResReadInt(p + 4);
  if (size != SCO_SIZE || version != SCO_VERSION) {
    if (why) *why = "header " + std::to_string(size) + ", version " + std::to_string(version);
    return false;
  }
  // After the 8 header bytes the file is treated as one run of records, whatever block or table
  // they belong to. This holds only while a block consists of nothing but records.
  for (size_t off = 8; off < (size_t)SCO_SIZE; off += sizeof(RaceRecord)) {
    RaceRecord r;
    // Copied out because the data may not be aligned for a RaceRecord.
    memcpy(&r, p + off, sizeof r);
    // An unused slot is not tested for its numbers, as its values are never shown or ranked.
    if (!(r.flags & REC_VALID)) continue;
    if (!Finite(r.time) || !Finite(r.speed) || !Finite(r.race_time)) {
      if (why) *why = "a record at " + std::to_string(off) + " holds a value that is not a number";
      return false;
    }
  }
  return true;
}

// Refuses a file only for its size, its header or a number that isn't finite. Other damage is
// counted and logged, and the entries stay in use, so one odd record doesn't cost the player the
// whole board.
bool RecordFile::Parse(const uint8_t* data, size_t n, std::string* why) {
  if (!RecordFileCheck(data, n, why)) return false;
  memcpy(blocks_, data + 8, sizeof blocks_);
  // Damaged entries are used as they are (ended names), and said once.
  int damaged = 0;
  const char* first = nullptr;
  size_t first_at = 0;
  for (size_t off = 8; off < (size_t)SCO_SIZE; off += sizeof(RaceRecord)) {
    RaceRecord r;
    memcpy(&r, data + off, sizeof r);
    const char* d = DamageOf(r);
    if (!d) continue;
    // The comma keeps both assignments under the if, so only the first damaged entry is remembered
    // for the log.
    if (!damaged++) first = d, first_at = off;
  }
  if (damaged)
    LogReport("Score file %.*s: %d damaged entr%s, used as they are (the first at %d: %s)", LOG_CLIP,
              path_.empty() ? "(data)" : path_.c_str(), damaged, damaged == 1 ? "y" : "ies", (int)first_at, first);
  // Names are cut at the last byte of their field, because later code reads them as C strings.
  for (ScoBlock& b : blocks_) {
    Terminate(&b.top_speed);
    Terminate(&b.best_lap);
    for (auto& t : b.table)
      for (RaceRecord& r : t) Terminate(&r);
  }
  return true;
}

// Reads a score file already in memory. It has no path and is not writable, so Flush never saves
// it; refused data leaves all blocks blank.
RecordFile::RecordFile(const void* data, size_t n, std::string* why) {
  memset(blocks_, 0, sizeof blocks_);
  writable_ = false;
  if (!Parse(static_cast<const uint8_t*>(data), n, why)) memset(blocks_, 0, sizeof blocks_);
}

RecordFile::RecordFile(const char* track) {
  memset(blocks_, 0, sizeof blocks_);
  std::string name = track ? track : "";
  // Drops a three-letter extension, so "uptown.trk" and "uptown" both open "uptown.sco".
  if (name.size() >= 4 && name[name.size() - 4] == '.') name.resize(name.size() - 4);
  path_ = std::string(ResourceUserFolder()) + name + ".sco";
  std::vector<uint8_t> bytes;
  bool exists = false;
  file_id f = FileOpenRead(path_.c_str());
  if (f != FILEID_INVALID) {
    exists = true;
    unsigned size = FileSize(f);
    // The size is checked before anything is read.
    if (size == (unsigned)SCO_SIZE) {
      bytes.resize(size);
      if (!FileReadUser(f, bytes.data(), size)) bytes.clear();
    } else {
      // Nothing is read for a wrong size. The buffer only carries that size to Parse, whose first
      // check then names it in the reason; a file more than twice too large gets no buffer and is
      // reported as unreadable.
      bytes.resize(size <= (unsigned)SCO_SIZE * 2 ? size : 0);
    }
    FileClose(&f);
  } else {
    exists = FileIsInTheWay(path_.c_str());  // a folder or a pipe: damaged, not missing
  }
  std::string why = exists ? "unreadable" : "missing";
  if (exists && !bytes.empty() && Parse(bytes.data(), bytes.size(), &why)) return;
  LogReport("SCO file !exists or !legit; creating empty one (%.*s: %.*s)", LOG_CLIP,
            FileShownPath(path_.c_str()).c_str(), LOG_CLIP, why.c_str());
  if (exists) {
    // Keep the old file beside: a damaged board is never lost silently.
    std::string bad;
    if (FileKeepBad(path_.c_str(), &bad)) {
      LogReport("The old score file is kept as %.*s", LOG_CLIP, FileShownPath(bad.c_str()).c_str());
    } else {
      LogReport("Can't keep the old score file %.*s: it is not written over", LOG_CLIP,
                FileShownPath(path_.c_str()).c_str());
      // The blocks still work in memory for this race, but Flush will not touch the file on disk.
      writable_ = false;
    }
  }
  memset(blocks_, 0, sizeof blocks_);
  // Marked as changed so that the Flush below creates the blank file at once instead of waiting
  // for a first record.
  changed_ = true;
  Flush();
}

// Saves changes still pending, including those an earlier Flush failed to write.
RecordFile::~RecordFile() { Flush(); }

bool RecordFile::Select(int realism, int race_type, bool reversed) {
  if (realism < 0 || realism >= RE_COUNT || race_type < 0 || race_type >= SCO_RACE_TYPES) {
    LogReport("Score file: no block for realism %d, race type %d", realism, race_type);
    return false;
  }
  // Forward blocks come first and reversed ones three further on: realism 1 is block 1 forward and
  // block 4 reversed. A refused selection leaves the former block and race type in place.
  block_ = realism + (reversed ? 3 : 0);
  race_type_ = race_type;
  return true;
}

const RaceRecord* RecordFile::GetRaceRecord(int n) const {
  if (n < 0 || n >= SCO_TABLE_SLOTS) return nullptr;
  // The table is stored slowest first with the best in the last slot, so n = 0 reads the last slot
  // and n counts down from there.
  const RaceRecord& r = blocks_[block_].table[race_type_][SCO_TABLE_SLOTS - 1 - n];
  return (r.flags & REC_VALID) ? &r : nullptr;
}

const RaceRecord* RecordFile::GetBestLap(int n) const {
  const RaceRecord& r = blocks_[block_].best_lap;
  return n == 0 && (r.flags & REC_VALID) ? &r : nullptr;
}

const RaceRecord* RecordFile::GetMaxSpeed(int n) const {
  const RaceRecord& r = blocks_[block_].top_speed;
  return n == 0 && (r.flags & REC_VALID) ? &r : nullptr;
}

void RecordFile::ClearBlock() {
  // Clears the tables of every race type in this block, and its best lap and top speed, not just
  // the selected table. The file keeps the old data until the next Flush.
  memset(&blocks_[block_], 0, sizeof(ScoBlock));
  changed_ = true;
}

// Writes the header and then the blocks as they lie in memory; out must have room for SCO_SIZE
// bytes.
void RecordFile::Image(uint8_t* out) const {
  const uint32_t head[2] = {(uint32_t)SCO_SIZE, (uint32_t)SCO_VERSION};
  // Puts out the two header numbers low byte first on any machine: i = 5 is the second byte of the
  // version.
  for (int i = 0; i < 8; i++) out[i] = (uint8_t)(head[i / 4] >> (8 * (i % 4)));
  memcpy(out + 8, blocks_, sizeof blocks_);
}

bool RecordFile::Flush() {
  if (!changed_) return true;
  // Marks and merge indexes are not stored (an empty slot stays all zero).
  auto clear = [](RaceRecord& r) {
    // The marks concern only the race just run; saved, they would show old records as new at the
    // next load.
    r.flags &= (uint8_t)~REC_MARKS;
    if (r.flags & REC_VALID) r.source = -1;
  };
  for (ScoBlock& b : blocks_) {
    clear(b.top_speed);
    clear(b.best_lap);
    for (auto& t : b.table)
      for (RaceRecord& r : t) clear(r);
  }
  // changed_ stays set here and after a failed save, so the object still counts as unsaved.
  if (!writable_ || path_.empty()) return false;
  std::vector<uint8_t> image(SCO_SIZE);
  Image(image.data());
  if (!FileSaveAtomic(path_.c_str(), image.data(), image.size())) {
    LogReport("Can't create SCO %.*s: the scores of this race are not kept", LOG_CLIP,
              FileShownPath(path_.c_str()).c_str());
    return false;
  }
  changed_ = false;
  return true;
}

void RecordFile::Dump() const {
  const ScoBlock& b = blocks_[block_];
  LogReport("dump: Realism: %d  Type: %d", block_ % 3, race_type_);
  if (b.top_speed.flags & REC_VALID)
    LogReport("ms%d: %13.13s %13.13s %6.3f %6.3f", 0, b.top_speed.car_name, b.top_speed.driver_name, b.top_speed.time,
              b.top_speed.speed * 2.25f);
  if (b.best_lap.flags & REC_VALID)
    LogReport("lp%d: %13.13s %13.13s %6.3f %6.3f", 0, b.best_lap.car_name, b.best_lap.driver_name, b.best_lap.time,
              b.best_lap.speed * 2.25f);
  // Slots are listed in stored order, so rc0 is the slowest place and the last line is the best.
  for (int i = 0; i < SCO_TABLE_SLOTS; i++) {
    const RaceRecord& r = b.table[race_type_][i];
    if (r.flags & REC_VALID) LogReport("rc%d: %13.13s %13.13s %6.3f", i, r.car_name, r.driver_name, r.race_time);
  }
}

int RecordTableOf(int race_type, int event_type) {
  // Test events rank in a table of their own, numbered by the event type. A plain race, or an
  // event type outside the table range, uses the race type.
  return event_type != EV_RACE && event_type > 0 && event_type < SCO_RACE_TYPES ? event_type : race_type;
}

RecordFile* RecordFileOpen(const char* track) { return new RecordFile(track); }

void RecordFileClose(RecordFile* f) { delete f; }

// ---------------------------------------------------------------- per race

void RecordBegin(const WorldData* w) {
  ASSERT(w);
  RecordState& s = S();
  const GameOptions& o = w->game_opts;
  s.num_cars = std::max(0, std::min(w->num_cars(), MAX_CARS));
  s.race_type = o.race_type;
  bool test_event = o.event_type != EV_RACE;
  s.test_event = test_event;
  // At least one car and one lap, so that the lists never get a size of zero.
  int cars = std::max(1, s.num_cars), laps = std::max(1, o.laps);
  // Laps: one more than the race for each car; splits: four sectors a lap.
  size_t lap_room = test_event ? (size_t)kTestRuns : (size_t)cars * (size_t)(laps + 1);
  const char* names[3] = {"race", "lap", "stage"};
  // With 4 cars and 3 laps this makes room for 4 races, 16 laps and 64 stages; a test event has
  // 255 laps and 1020 stages.
  size_t room[3] = {(size_t)cars, lap_room, lap_room * 4};
  for (int i = 0; i < 3; i++) {
    s.lists[i].name = names[i];
    // The only allocation of the list: Add stops at this size instead of growing it, since readers
    // hold pointers into the table.
    s.lists[i].table.assign(room[i], RaceRecord{});
    s.lists[i].count.store(0);
    s.lists[i].dropped = false;
  }
  for (int i = 0; i < MAX_CARS; i++) {
    CarNames& c = s.cars[i];
    memset(&c, 0, sizeof c);
    if (i >= s.num_cars) continue;
    const CarEntry& e = w->car(i);
    // One byte longer than the field and zeroed, so a name that fills its field still gets an end
    // byte.
    char driver[CARENTRY_DRIVER_SIZE + 1] = {}, car[CARENTRY_CAR_SIZE + 1] = {};
    memcpy(driver, e.driver_name, CARENTRY_DRIVER_SIZE);
    memcpy(car, e.car_name, CARENTRY_CAR_SIZE);
    CopyName(c.driver, sizeof c.driver, driver);
    CopyName(c.car, sizeof c.car, car);
    // A name such as "zorvo" is recorded as "Zorvo"; only an ASCII lower-case first letter is
    // changed.
    if (c.car[0] >= 'a' && c.car[0] <= 'z') c.car[0] = (char)(c.car[0] - 'a' + 'A');
    c.player = e.type == PLAYER_CAR;
  }
  // Taken once, so all records of a race bear the date on which it began, even past midnight.
  TimeGetLocal(&s.date);
  char track[TRACKNAME_SIZE + 1] = {};
  memcpy(track, w->trackname, TRACKNAME_SIZE);
  s.file.reset(new RecordFile(track));
  if (!s.file->Select(o.realism, RecordTableOf(o.race_type, o.event_type), o.is_reversed != 0)) s.file.reset();
  s.begun = true;
}

void RecordEnd() {
  RecordState& s = S();
  // Closes the lists to Add before they are emptied; resetting the file then saves what is pending
  // through its destructor.
  s.begun = false;
  s.file.reset();
  for (RecordList& l : s.lists) {
    l.count.store(0);
    l.table.clear();
    l.table.shrink_to_fit();
  }
}

void RecordClearLists() {
  for (RecordList& l : S().lists) {
    // Only the count goes back to 0. The old records stay in memory and are overwritten whole as
    // new ones arrive, and the room stays allocated.
    l.count.store(0, std::memory_order_release);
    l.dropped = false;
  }
}

void RecordAddLap(int car, int lap, float t, float v) { Add(LIST_LAP, car, lap, REC_NO_SPLIT, t, false, v, true); }
void RecordAddLapUnofficial(int car, int lap, float t, float v) {
  Add(LIST_LAP, car, lap, REC_NO_SPLIT, t, true, v, true);
}
void RecordAddStage(int car, int lap, int stage, float t) {
  // Stages are numbered 1 to 4; other numbers are dropped without a log line.
  if (stage >= 1 && stage <= 4) Add(LIST_STAGE, car, lap, stage, t, false, 0, false);
}
void RecordAddStageUnofficial(int car, int lap, int stage, float t) {
  if (stage >= 1 && stage <= 4) Add(LIST_STAGE, car, lap, stage, t, true, 0, false);
}
void RecordAddRace(int car) { AddRace(car, false); }
void RecordAddRaceUnofficial(int car) { AddRace(car, true); }

int RecordCount(int list) {
  if (list < 0 || list > 2) return 0;
  return S().lists[list].count.load(std::memory_order_acquire);
}

const RaceRecord* RecordAt(int list, int i) {
  if (i < 0 || i >= RecordCount(list)) return nullptr;
  // Points into the list itself, so it shows later changes to that record and is invalid after
  // RecordEnd.
  return &S().lists[list].table[(size_t)i];
}

namespace {
const RaceRecord* Find(int list, int car, int lap, int split) {
  int n = RecordCount(list);
  for (int i = 0; i < n; i++) {
    const RaceRecord& r = S().lists[list].table[(size_t)i];
    if (r.car == car && r.lap == lap && r.split == split) return &r;
  }
  return nullptr;
}
}  // namespace

const RaceRecord* RecordGetRace(int car) { return Find(LIST_RACE, car, REC_NO_SPLIT, REC_NO_SPLIT); }
const RaceRecord* RecordGetLap(int car, int lap) { return Find(LIST_LAP, car, lap, REC_NO_SPLIT); }
const RaceRecord* RecordGetStage(int car, int lap, int stage) { return Find(LIST_STAGE, car, lap, stage); }

float RecordGetRaceTime(int car) {
  int n = RecordCount(LIST_RACE);
  float unofficial = -1;
  for (int i = 0; i < n; i++) {
    const RaceRecord& r = S().lists[LIST_RACE].table[(size_t)i];
    if (r.car != car) continue;
    // An official time wins at once; an unofficial one is returned only when no official one is
    // found, and -1 when the car has no race record.
    if (!(r.flags & REC_UNOFFICIAL)) return r.race_time;
    unofficial = r.race_time;
  }
  return unofficial;
}

bool RecordGetRaceTimes(int car, float* race_time, float* best_lap) {
  const RaceRecord* r = RecordGetRace(car);
  if (!r) return false;
  // True only says that a race record exists: the time may still be -1 for a car that did not
  // finish. Either output may be null.
  if (race_time) *race_time = RecordGetRaceTime(car);
  if (best_lap) *best_lap = r->time;
  return true;
}

RecordFile* RecordCurrentFile() { return S().file.get(); }

// ---------------------------------------------------------------- race end

namespace {

void MergeLaps(RecordFile* f, RecordList& laps) {
  ScoBlock& b = f->Block();
  b.best_lap.source = b.top_speed.source = -1;
  int n = laps.count.load(std::memory_order_acquire);
  for (int i = 0; i < n; i++) {
    RaceRecord& r = laps.table[(size_t)i];
    // Both bits must be set, so laps of computer and network cars never reach the score file.
    if ((r.flags & (REC_VALID | REC_PLAYER)) != (REC_VALID | REC_PLAYER)) continue;
    if (r.time > 0) {
      r.source = (int16_t)i;
      // Written as "not better" so that a tie goes to the new lap: a stored 60.0 is replaced by
      // another 60.0.
      if (!(b.best_lap.flags & REC_VALID) || !(b.best_lap.time < r.time)) {
        b.best_lap = r;
        f->MarkChanged();
      }
    }
    if (r.speed > 0) {
      r.source = (int16_t)i;
      if (!(b.top_speed.flags & REC_VALID) || !(b.top_speed.speed > r.speed)) {
        b.top_speed = r;
        f->MarkChanged();
      }
    }
  }
  // Marks are set after the loop, so only the final holder gets one. With 62 stored, laps of 61
  // and then 60 both enter, but only the 60 is marked.
  if (b.best_lap.source >= 0 && b.best_lap.source < n) laps.table[(size_t)b.best_lap.source].flags |= REC_NEW_BEST;
  if (b.top_speed.source >= 0 && b.top_speed.source < n) laps.table[(size_t)b.top_speed.source].flags |= REC_NEW_SPEED;
}

// Ranks the player's records by their race time into the selected table
// (the smaller the better); `ranked` gives the time of a record; the
// records that entered get the new-race mark.
void RankInto(RecordFile* f, RecordList& list, float (*ranked)(const RaceRecord&)) {
  RaceRecord* slots = f->Block().table[f->RaceType()];
  for (int k = 0; k < SCO_TABLE_SLOTS; k++) slots[k].source = -1;
  int n = list.count.load(std::memory_order_acquire);
  for (int i = 0; i < n; i++) {
    // Works on a copy, so replacing race_time with the ranked value leaves the list's record as it
    // was.
    RaceRecord r = list.table[(size_t)i];
    r.race_time = ranked(r);
    if ((r.flags & (REC_VALID | REC_PLAYER)) != (REC_VALID | REC_PLAYER) || !(r.race_time > 0)) continue;
    r.source = (int16_t)i;
    int j = -1;
    // Going up from the slowest slot, finds the first valid entry that is strictly faster; empty
    // slots are passed over.
    for (int k = 0; k < SCO_TABLE_SLOTS; k++)
      if ((slots[k].flags & REC_VALID) && slots[k].race_time < r.race_time) {
        j = k;
        break;
      }
    // Even the slowest slot is faster, so the record doesn't enter a full table.
    if (j == 0) continue;
    // The new record goes just below the first faster one, or into the top slot when none is
    // faster. If slot 2 is the first faster, it takes slot 1, the old slot 1 moves to slot 0 and
    // the old slot 0 drops out. An equal time moves down too, so the newer record ranks above it.
    int at = j > 0 ? j - 1 : SCO_TABLE_SLOTS - 1;
    for (int k = 0; k < at; k++) slots[k] = slots[k + 1];
    slots[at] = r;
    f->MarkChanged();
  }
  // Done last, because a record that entered early may have been pushed out by a later one and
  // then deserves no mark.
  for (int k = 0; k < SCO_TABLE_SLOTS; k++)
    if (slots[k].source >= 0 && slots[k].source < n) list.table[(size_t)slots[k].source].flags |= REC_NEW_RACE;
}

float RaceTimeOf(const RaceRecord& r) { return r.race_time; }
// A test-track run: its time or distance, kept as the record's time.
float RunValueOf(const RaceRecord& r) { return r.time; }

}  // namespace

void RecordRaceEnd() {
  RecordState& s = S();
  ASSERT(s.begun);
  RecordList &races = s.lists[LIST_RACE], &laps = s.lists[LIST_LAP], &stages = s.lists[LIST_STAGE];
  // Gives each car without a race result a record with race_time -1. It shows the car's best lap
  // and speed but can't be ranked, as RankInto wants a time above 0.
  for (int car = 0; car < s.num_cars; car++) {
    if (RecordGetRace(car)) continue;
    if (races.count.load() >= (int)races.table.size()) break;
    int n = laps.count.load(std::memory_order_acquire);
    float best = -1, speed = -1;
    for (int i = 0; i < n; i++) {
      RaceRecord& r = laps.table[(size_t)i];
      if (r.car != car) continue;
      if (best < 0 || r.time < best) best = r.time;
      if (r.speed > speed) speed = r.speed;
      r.race_time = -1;
    }
    Add(LIST_RACE, car, REC_NO_SPLIT, REC_NO_SPLIT, best, false, 0, false);
    // The record lies in our own list, so writing through the pointer is allowed; Add has no way
    // to set these two values.
    RaceRecord* r = const_cast<RaceRecord*>(RecordGetRace(car));
    if (r) {
      r->race_time = -1;
      r->speed = speed;
    }
  }
  // A test event's runs rank among the event's own best runs; its races
  // (a count of runs) and its block's best lap (another event's measure)
  // are left alone.
  if (s.file && s.test_event) {
    // The laps are ranked here, each run by its own time, so one event can fill several slots.
    RankInto(s.file.get(), laps, RunValueOf);
  } else if (s.file) {
    // Must run before the marks are gathered below, since it is what sets them on the laps.
    MergeLaps(s.file.get(), laps);
    RankInto(s.file.get(), races, RaceTimeOf);
  }
  // The best stage of each car.
  int sn = stages.count.load(std::memory_order_acquire);
  // Each car's quickest time through each of the four stages is marked, computer cars included; on
  // a tie the earlier record keeps the mark.
  for (int car = 0; car < MAX_CARS; car++)
    for (int stage = 1; stage <= 4; stage++) {
      RaceRecord* best = nullptr;
      for (int i = 0; i < sn; i++) {
        RaceRecord& r = stages.table[(size_t)i];
        if (r.car == car && r.split == stage && (!best || r.time < best->time)) best = &r;
      }
      if (best) best->flags |= REC_NEW_BEST;
    }
  int ln = laps.count.load(std::memory_order_acquire), rn = races.count.load(std::memory_order_acquire);
  for (int i = 0; i < ln; i++) {
    // Copies the marks of a lap to the race record of the same car, so a new best lap or speed can
    // be seen from the race list alone.
    uint8_t marks = laps.table[(size_t)i].flags & (REC_NEW_BEST | REC_NEW_SPEED);
    if (!marks) continue;
    for (int k = 0; k < rn; k++)
      if (races.table[(size_t)k].car == laps.table[(size_t)i].car) races.table[(size_t)k].flags |= marks;
  }
  // Flush removes the marks only from the file's blocks; those in the lists remain until the lists
  // are cleared.
  if (s.file) s.file->Flush();
}
