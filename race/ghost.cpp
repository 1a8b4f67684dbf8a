// The ghost module: ghost files, the records of a race's human-driven cars
// and the best lap of the track, the ghost car's entry in the race.
#include "race/ghost.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "physics/physics_api.h"
#include "race/ghost_local.h"
#include "race/racelists.h"
#include "race/session.h"
#include "useful/file.h"
#include "useful/file_keep.h"
#include "useful/file_shown.h"
#include "useful/log.h"
#include "useful/resource.h"
#include "useful/strcase.h"

namespace {

// Versions of the ghost files of track numbers 0..7.
const int kTrackVersions[8] = {5, 3, 3, 4, 3, 3, 3, 3};

// A lap in memory together with its standing against the file. loaded means the file has been
// tried, whether or not it worked; valid means header and frames hold a lap; dirty means that lap
// was driven in this race. The frame buffer has its full size from the start, so laps are copied
// in without resizing.
struct Record {
  bool loaded = false, valid = false, dirty = false;
  int car = -1;
  // Time of the lap in the file. INT_MAX stands for no usable file, so a first lap passes the
  // comparison in GhostSave.
  int loaded_ticks = INT_MAX;
  GhostHeader header;
  std::vector<uint8_t> frames = std::vector<uint8_t>((size_t)GHOST_MAX_FRAMES * GHOST_FRAME_SIZE);
  // A record without a lap reports INT_MAX and so loses to a real time.
  int Ticks() const { return valid ? header.lap.ticks : INT_MAX; }
};

// The module's whole state, replaced at once by GhostBegin and GhostEnd. target points into tab or
// at best, so tab must not grow or be cleared while target is in use.
struct Ghost {
  bool begun = false;
  WorldData* world = nullptr;
  std::vector<Record> tab;
  Record best;
  // Maps a car number to its record in tab; INT_MAX marks a car that keeps none.
  int idx[MAX_CAR_ENTRY];
  Record* target = nullptr;
  int player = -1;
  bool excluded = false;
  std::vector<std::string> held;        // damaged files that could not be kept: never written over
  std::vector<UserFileDamage> damaged;  // every damaged file met, for the player
};
Ghost g;

// Copied bytewise because the file offsets need not be aligned; the byte order is the machine's
// own.
void PutI32(uint8_t* p, int32_t v) { memcpy(p, &v, 4); }
int32_t GetI32(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

std::string UserPath(const std::string& name) { return std::string(ResourceUserFolder()) + name; }

// Positions lie within the replay's world bounds, velocities below a speed
// no car reaches; each frame within 10 km of the one before.
constexpr float kMaxCoordinate = 10000.0f;
constexpr float kMaxVelocity = 1000.0f;
// The square of 10,000, so jumps are compared without taking a root.
constexpr float kMaxJumpSquared = 1e8f;

// Null when every frame is sane, else what is wrong.
const char* FramesFault(const uint8_t* frames, int n) {
  float last[3] = {0, 0, 0};
  for (int i = 0; i < n; i++) {
    float p[3], v[3];
    // A frame holds its position at byte 6 and its velocity at byte 18, three floats each. The
    // checks below are written as negated comparisons so that a NaN fails them too.
    memcpy(p, frames + (size_t)i * GHOST_FRAME_SIZE + 6, 12);
    memcpy(v, frames + (size_t)i * GHOST_FRAME_SIZE + 18, 12);
    for (float c : p)
      if (!(std::fabs(c) <= kMaxCoordinate)) return "positions";
    for (float c : v)
      if (!(std::fabs(c) <= kMaxVelocity)) return "velocities";
    // The first frame has no predecessor to measure from.
    if (i > 0) {
      float dx = p[0] - last[0], dy = p[1] - last[1], dz = p[2] - last[2];
      if (!(dx * dx + dy * dy + dz * dz <= kMaxJumpSquared)) return "positions";
    }
    memcpy(last, p, 12);
  }
  return nullptr;
}

const char* TrackName() { return g.world->trackname; }
int Realism() { return g.world->game_opts.realism; }
bool Reversed() { return g.world->game_opts.is_reversed != 0; }

std::string FileFor(const char* car_name) {
  return UserPath(GhostFileName(TrackName(), Realism(), Reversed(), car_name));
}

// A damaged ghost file is moved aside to "<name>.bad"; one that cannot be
// copied there stays and is not written over.
void SetAside(const std::string& path) {
  std::string bad;
  bool kept = FileKeepBad(path.c_str(), &bad);
  g.damaged.push_back(UserFileDamage{true, kept, bad});
  if (kept) {
    LogReport("The damaged ghost file is kept as %.*s", LOG_CLIP, FileShownPath(bad.c_str()).c_str());
    // The original is removed only once its copy exists, and a read-only mark would stop the
    // delete.
    FileSetWritable(path.c_str(), true);
    FileDelete(path.c_str());
  } else {
    LogReport("Can't keep the damaged ghost file %.*s: it is not written over", LOG_CLIP,
              FileShownPath(path.c_str()).c_str());
    // Write looks the path up here and refuses to save over it.
    g.held.push_back(path);
  }
}

// Reads a ghost file; a damaged one is set aside, a missing one yields nothing.
bool ReadFile(const std::string& path, GhostHeader* h, std::vector<uint8_t>* frames) {
  file_id f = FileOpenRead(path.c_str());
  if (f == FILEID_INVALID) {
    // Something that is not a file at the name (a folder, a pipe) is damaged.
    if (FileIsInTheWay(path.c_str())) {
      LogReport("ghostcar: Not a file");
      SetAside(path);
    }
    return false;
  }
  unsigned size = FileSize(f);
  // Reads at most one byte past the limit's worth of memory, so a huge file costs no huge
  // allocation; the size test below then rejects it.
  std::vector<uint8_t> data(std::min<unsigned>(size, GHOST_FILE_MAX + 1));
  bool ok = size > 0 && size <= (unsigned)GHOST_FILE_MAX && FileReadUser(f, data.data(), (unsigned)data.size());
  FileClose(&f);
  // Stands when the size or the read fails, since the parser is not called then.
  std::string why = "Mismatched size";
  if (!ok || !GhostParseFile(data.data(), data.size(), h, frames, &why)) {
    LogReport("ghostcar: %s", why.c_str());
    SetAside(path);
    return false;
  }
  return true;
}

bool LoadInto(Record* r, const char* car_name) {
  if (r->loaded) return r->valid;
  // Set before the read, so a missing or damaged file is tried once and not set aside again. A
  // sound file for another track or realism is ignored but left in place.
  r->loaded = true;
  GhostHeader h;
  std::vector<uint8_t> frames;
  if (!ReadFile(FileFor(car_name), &h, &frames)) return false;
  if (StrCaseCmp(h.trackname, TrackName()) != 0) {
    LogReport("ghostcar: Mismatched track");
    return false;
  }
  if (h.realism != Realism()) {
    LogReport("ghostcar: Mismatched realism");
    return false;
  }
  r->header = h;
  // Fits, because GhostParseFile refuses more than GHOST_MAX_FRAMES frames.
  std::copy(frames.begin(), frames.end(), r->frames.begin());
  r->loaded_ticks = h.lap.ticks;
  r->valid = true;
  return true;
}

// The player's own car has a record, and in a multiplayer race so do the cars driven by other
// people.
bool IsKept(const CarEntry& e, int n) {
  if (e.type == PLAYER_CAR) return true;
  return PhysServicesInstalled() && PhysGetServices().MultiEnabled() && PhysGetServices().MultiIsHumanCar(n);
}

void MakeRecords() {
  WorldData* w = g.world;
  for (int& i : g.idx) i = INT_MAX;
  g.tab.clear();
  g.tab.reserve(MAX_CAR_ENTRY);
  for (int n = 0; n < w->num_cars(); n++) {
    const CarEntry& e = w->car(n);
    if (!IsKept(e, n)) continue;
    int found = -1;
    // Cars of the same model share one record, as they share one file. With kept cars A, B, A the
    // indices become 0, 1, 0.
    for (int m = 0; m < n; m++)
      if (g.idx[m] != INT_MAX && StrCaseCmp(w->car(m).car_name, e.car_name) == 0) found = g.idx[m];
    if (found < 0) {
      g.tab.emplace_back();
      found = (int)g.tab.size() - 1;
    }
    g.idx[n] = found;
  }
  if (g.tab.empty()) g.tab.emplace_back();
  g.best = Record();
  Record* fastest = nullptr;
  for (int n = 0; n < w->num_cars(); n++) {
    if (g.idx[n] == INT_MAX) continue;
    Record& r = g.tab[(size_t)g.idx[n]];
    // Ties keep the earlier record, as the comparison is strict.
    if (LoadInto(&r, w->car(n).car_name) && (!fastest || r.Ticks() < fastest->Ticks())) fastest = &r;
  }
  // Without a usable best-lap file, the fastest lap among the car files stands in, with that
  // file's time as loaded_ticks.
  if (!LoadInto(&g.best, "____") && fastest) g.best = *fastest;
  // Indexing by g.player is valid because GhostBegin calls this only after finding a player car.
  Record* player = g.idx[g.player] != INT_MAX ? &g.tab[(size_t)g.idx[g.player]] : nullptr;
  switch (w->game_opts.gc_type) {
    case GC_NONE:
      g.target = nullptr;
      break;
    case GC_NORMAL:
      g.target = player;
      // The file's time stays in loaded_ticks, so it still guards the file. With 5000 ticks on
      // file, a lap of 5200 becomes the ghost, but GhostSave does not write it.
      if (player) player->valid = false;  // only a lap of this race shows
      break;
    case GC_BESTEVER:
      g.target = &g.best;
      break;
    case GC_BESTINCAR:
      g.target = player;
      break;
    default:
      LogPanic("ghost: unrecognized case %d", (int)w->game_opts.gc_type);
  }
  // AddGhostEntry appends at the end of the list, so the present count is the number the ghost car
  // will get.
  if (g.target) g.target->car = w->num_cars();
}

void AddGhostEntry() {
  WorldData* w = g.world;
  if (w->num_cars() >= MAX_CAR_ENTRY) {
    LogReport("GhostBegin: no room for the ghost car");
    return;
  }
  // With no lap to show yet, the ghost takes the player's own car.
  CarEntry e = g.target && g.target->valid ? g.target->header.entry : w->car(g.player);
  e.type = GHOST_CAR;
  w->carlist.car[w->carlist.num_cars++] = e;
  char set[48];
  // GhostEnd builds the same name from the entry to unload the set, so both formats must agree.
  snprintf(set, sizeof set, "%.34s.car", e.car_name);
  ResourceSetLoad(set);
  g.excluded = w->game_opts.field != 0;
}

int CountGhosts(const WorldData* w) {
  int n = 0;
  for (int i = 0; i < w->num_cars(); i++) n += w->car(i).type == GHOST_CAR;
  return n;
}

// A car the car manager does not know counts as local, including a number out of range; callers
// that index by car check the range themselves.
bool IsLocal(int car) {
  const CarMgrInfo* info = car >= 0 && car < CARMGR_MAX_CARS && CarMgrHasCar(car) ? CarMgrGetInfo(car) : nullptr;
  return !info || info->type != NET_CAR;
}

void Write(const Record& r, const char* car_name) {
  GhostHeader h = r.header;
  ASSERT(strlen(h.entry.car_name) > 0);
  ASSERT(strlen(TrackName()) > 0);
  h.version = GhostTrackVersion(TrackName());
  // A track without a version gets no file, since GhostParseFile would reject it on reading.
  if (h.version < 0) return;
  h.realism = Realism();
  snprintf(h.trackname, sizeof h.trackname, "%.*s", (int)sizeof h.trackname - 1, TrackName());
  h.reversed = Reversed() ? 1 : 0;
  // The name and flags come from the running race, while car entry and lap come from the record.
  std::vector<uint8_t> img = GhostFileImage(h, r.frames.data());
  std::string path = FileFor(car_name);
  if (std::find(g.held.begin(), g.held.end(), path) != g.held.end()) {
    LogReport("ghostcar: %.*s is damaged and could not be kept: the lap is not saved", LOG_CLIP,
              FileShownPath(path.c_str()).c_str());
    return;
  }
  // Written whole to a temporary file and renamed: the old lap survives a
  // failed write.
  FileSetWritable(path.c_str(), true);
  if (!FileSaveAtomic(path.c_str(), img.data(), img.size()))
    LogReport("ghostcar: can't write %.*s", LOG_CLIP, FileShownPath(path.c_str()).c_str());
}

}  // namespace

// ---- Files ----------------------------------------------------------------------

void GhostHeaderPack(const GhostHeader& h, uint8_t out[GHOST_HEADER_SIZE]) {
  // Zeroing first gives the gaps between the fields a fixed content.
  memset(out, 0, GHOST_HEADER_SIZE);
  PutI32(out, h.version);
  PutI32(out + 4, h.max_frames);
  PutI32(out + 8, h.max_bytes);
  PutI32(out + 12, h.realism);
  memcpy(out + 16, h.trackname, 13);
  // The name fills bytes 16 to 28, and its last byte is forced to zero because the parser demands
  // a terminator there.
  out[28] = 0;
  out[29] = h.reversed;
  // The entry has to fit the 200 bytes before lap_time at 232.
  memcpy(out + 32, &h.entry, sizeof h.entry);
  memcpy(out + 232, &h.lap_time, 4);
  PutI32(out + 448, h.lap.ticks);
  PutI32(out + 452, h.lap.start_tick);
  PutI32(out + 456, h.lap.frame_count);
}

// Mirrors the offsets of GhostHeaderPack; a change to one needs the same change in the other.
void GhostHeaderUnpack(const uint8_t in[GHOST_HEADER_SIZE], GhostHeader* h) {
  h->version = GetI32(in);
  h->max_frames = GetI32(in + 4);
  h->max_bytes = GetI32(in + 8);
  h->realism = GetI32(in + 12);
  memcpy(h->trackname, in + 16, 13);
  // Makes the name a proper string even from a bad file; the parser tests the raw bytes for the
  // missing terminator.
  h->trackname[12] = 0;
  h->reversed = in[29];
  memcpy(&h->entry, in + 32, sizeof h->entry);
  memcpy(&h->lap_time, in + 232, 4);
  h->lap.ticks = GetI32(in + 448);
  h->lap.start_tick = GetI32(in + 452);
  h->lap.frame_count = GetI32(in + 456);
}

int GhostTrackVersion(const char* trackname) {
  int n = FindTrackNumber(trackname);
  // Returns -1 for an unknown track, which callers treat as having no ghost files.
  return n >= 0 && n < 8 ? kTrackVersions[n] : -1;
}

std::string GhostCarCode(const char* car) {
  if (StrCaseCmp(car, "zorvo") == 0) return "zorv";
  // Cut to four letters this name would give "zorv" as well and share the other car's file.
  if (StrCaseCmp(car, "zorvogt") == 0) return "zgt";
  return std::string(car).substr(0, 4);
}

// For a track called "Alpine", realism 2, forward, and the car "zorvo", the parts are "alp", "s"
// and "zorv", giving alpszorv.gcf in the ghostcar folder.
std::string GhostFileName(const char* track, int realism, bool reversed, const char* car) {
  std::string name = std::string(track).substr(0, 3);
  // Reversed moves to the next letter: a, i, s become b, j, t. The clamp keeps the index inside
  // the string.
  name += (char)("ais"[std::clamp(realism, 0, 2)] + (reversed ? 1 : 0));
  name += strcmp(car, "____") == 0 ? std::string("____") : GhostCarCode(car);
  for (char& c : name) c = (char)tolower((unsigned char)c);
  return "ghostcar\\" + name + ".gcf";
}

bool GhostParseFile(const uint8_t* data, size_t n, GhostHeader* h, std::vector<uint8_t>* frames, std::string* why) {
  // The size comes first because unpacking reads a full header. The header in h may be filled even
  // when the result is false; frames changes only on success.
  if (n < (size_t)GHOST_HEADER_SIZE || n > (size_t)GHOST_FILE_MAX) {
    *why = "Mismatched size";
    return false;
  }
  GhostHeaderUnpack(data, h);
  if (h->max_frames != GHOST_MAX_FRAMES || h->max_bytes != GHOST_FILE_MAX) {
    *why = "Mismatched size";
    return false;
  }
  // The version belongs to the track the header names; an unterminated or
  // unknown name has none.
  if (memchr(data + 16, 0, 13) == nullptr || GhostTrackVersion(h->trackname) != h->version) {
    *why = "Bad Version";
    return false;
  }
  const GhostLap& l = h->lap;
  // Declared outside the chain below because bad may point into it until the message is built.
  std::string entry_why;
  const char* bad = nullptr;
  // The count is checked against the data's size before FramesFault walks the frames, which would
  // otherwise read past the end.
  if (l.frame_count < 0 || l.frame_count > GHOST_MAX_FRAMES ||
      (size_t)GHOST_HEADER_SIZE + (size_t)l.frame_count * GHOST_FRAME_SIZE > n)
    bad = "frame count";
  else if (l.ticks <= 0 || l.start_tick < 0 || l.start_tick > l.ticks)
    bad = "lap ticks";
  else if (!CarEntryValidate(h->entry, &entry_why))
    bad = entry_why.c_str();
  else if (FindCarIndex(h->entry.car_name) < 0)
    bad = "unknown car";
  else
    bad = FramesFault(data + GHOST_HEADER_SIZE, l.frame_count);
  if (bad) {
    *why = std::string("Bogus data (") + bad + ")";
    return false;
  }
  // Bytes after the last counted frame are accepted and dropped.
  frames->assign(data + GHOST_HEADER_SIZE, data + GHOST_HEADER_SIZE + (size_t)l.frame_count * GHOST_FRAME_SIZE);
  return true;
}

std::vector<uint8_t> GhostFileImage(const GhostHeader& h, const uint8_t* frames) {
  // Only the counted frames are written, so the file's length follows the lap.
  size_t n = (size_t)h.lap.frame_count * GHOST_FRAME_SIZE;
  std::vector<uint8_t> out(GHOST_HEADER_SIZE + n);
  GhostHeaderPack(h, out.data());
  if (n) memcpy(out.data() + GHOST_HEADER_SIZE, frames, n);
  return out;
}

// ---- The module --------------------------------------------------------------------

void GhostBegin(WorldData* w) {
  ASSERT(!g.begun);
  if (CountGhosts(w)) LogPanic("GhostBegin(): This list already contains a ghostcar.");
  // Other event types leave the module as it was, without beginning it.
  if (w->game_opts.event_type != 0) return;
  g = Ghost();
  g.begun = true;
  g.world = w;
  // Without a player car no car keeps a record.
  for (int& i : g.idx) i = INT_MAX;
  FileMakeDir(UserPath("ghostcar").c_str());
  for (int n = 0; n < w->num_cars(); n++)
    if (w->car(n).type == PLAYER_CAR) {
      // The first player car in the list is taken.
      g.player = n;
      break;
    }
  if (g.player < 0) {
    LogReport("GhostBegin: how bizarre, no player car.");
  } else {
    MakeRecords();
    LogReport("no submission");
    if (w->game_opts.gc_type != GC_NONE) AddGhostEntry();
  }
  if (CountGhosts(w) > 1) LogPanic("GhostBegin(): Somehow I added more than one ghostcar!");
}

// The list belongs to the module and is emptied by GhostEnd, so read it before then.
const std::vector<UserFileDamage>& GhostDamagedFiles() { return g.damaged; }

void GhostEnd(WorldData* w) {
  if (!g.begun) return;
  int n = w->num_cars();
  for (int i = 0; i < n; i++)
    if (w->car(i).type == GHOST_CAR) {
      // The ghost has to be the last entry, because it is removed by lowering the count.
      ASSERT(i == n - 1);
      char set[48];
      snprintf(set, sizeof set, "%.34s.car", w->car(i).car_name);
      ResourceSetUnload(set);
      w->carlist.num_cars--;
    }
  g = Ghost();
}

void GhostSave() {
  if (!g.begun) return;
  // A lap is worth writing when it was driven in this race by a local car and is no slower than
  // the one on file.
  auto worth = [](const Record& r, int car) {
    return r.valid && r.dirty && r.loaded_ticks >= r.header.lap.ticks && IsLocal(car);
  };
  for (size_t k = 0; k < g.tab.size(); k++) {
    Record& r = g.tab[k];
    if (!worth(r, r.car)) continue;
    Write(r, r.header.entry.car_name);
    r.dirty = false;
  }
  // The best lap goes to its own file besides the car's, so one fast lap can be written twice.
  if (worth(g.best, g.best.car)) Write(g.best, "____");
}

void GhostLapDone(int car, int ticks) {
  ASSERT(ticks > 0);
  if (!g.begun || !IsLocal(car)) return;
  // A car without a record is ignored, except a player's car, which should have been given one at
  // the start.
  if (car < 0 || car >= MAX_CAR_ENTRY || g.idx[car] == INT_MAX) {
    if (car >= 0 && car < g.world->num_cars() && g.world->car(car).type == PLAYER_CAR)
      LogPanic("car %d is bogus!", car);
    return;
  }
  Record& r = g.tab[(size_t)g.idx[car]];
  // An equal time keeps the lap already held.
  if (r.valid && ticks >= r.header.lap.ticks) return;
  // A lap longer than the frames hold is not kept: the lap held stays.
  if (ticks > GHOST_MAX_LAP_TICKS) {
    LogReport("ghostcar: car %d: a lap of %d ticks is too long to keep", car, ticks);
    return;
  }
  // Checked aside first: a bad recording leaves the lap held untouched.
  std::vector<uint8_t> frames((size_t)GHOST_MAX_FRAMES * GHOST_FRAME_SIZE);
  // Goes in as the buffer's capacity and is then read as the number of frames copied.
  int count = GHOST_MAX_FRAMES;
  int now = PhysicsGetTickCount();
  // The lap has just ended, so it began ticks ago: at tick 9000 a lap of 5000 is copied from tick
  // 4000.
  int missing = PhysReplayCopyCarFrames(car, now - ticks, ticks, frames.data(), &count);
  if (count < 2) {
    LogReport("ghostcar: car %d: its lap is not in the recording", car);
    return;
  }
  if (const char* fault = FramesFault(frames.data(), count)) {
    LogReport("ghostcar: car %d: the recording of its lap has bad %s", car, fault);
    return;
  }
  r.car = car;
  r.dirty = r.valid = true;
  r.header.entry = g.world->car(car);
  r.header.lap.ticks = ticks;
  // A tick is 0.016 s, so 5000 ticks make 80 s.
  r.header.lap_time = (float)ticks * 0.016f;
  // Capped because GhostParseFile rejects a start_tick beyond the lap's length.
  r.header.lap.start_tick = std::min(missing, ticks);
  r.header.lap.frame_count = count;
  memcpy(r.frames.data(), frames.data(), (size_t)count * GHOST_FRAME_SIZE);
  GCarOfferLap(&r.header.lap, r.frames.data(), car);
  if (!g.best.valid || ticks < g.best.header.lap.ticks) {
    // Copying the record would bring along the time of the car's file. GhostSave compares with the
    // best-lap file, so that file's time is kept: with 4800 there and 5000 in the car's file, 4800
    // must remain.
    int loaded = g.best.loaded_ticks;
    g.best = r;
    g.best.loaded_ticks = loaded;
    // Marks the slot as settled, so LoadInto would not read the file over this lap.
    g.best.loaded = true;
  }
}

bool GhostGetTargetLap(int* car, GhostLap* lap, const uint8_t** frames) {
  // The outputs are left untouched when there is no lap to show. On success frames points into the
  // module's own buffer, which a later GhostLapDone may overwrite and GhostEnd discards.
  if (!g.begun || !g.target || !g.target->valid) return false;
  *car = g.target->car;
  *lap = g.target->header.lap;
  *frames = g.target->frames.data();
  return true;
}

// The begun test must come first, as g.world is null outside a race.
bool GhostExcludedFromRace() { return g.begun && g.excluded && CountGhosts(g.world) > 0; }
int GhostPlayerCar() { return g.player; }
