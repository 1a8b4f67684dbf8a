// The physics task: factory, phob list, tick scheduler, passes and packet.
#include "physics/phystask.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "physics/aero.h"
#include "physics/ball.h"
#include "physics/checkpt.h"
#include "physics/collide.h"
#include "physics/collide_local.h"
#include "physics/obstacle.h"
#include "physics/phobdyno.h"
#include "physics/phobdyno_local.h"
#include "physics/phobroot.h"
#include "physics/phobroot_local.h"
#include "physics/phys_assert.h"
#include "physics/phys_hooks.h"
#include "physics/phys_replay.h"
#include "physics/phys_replay_local.h"
#include "physics/phys_vec_local.h"
#include "physics/physics.h"
#include "physics/physics_api.h"
#include "physics/physics_local.h"
#include "physics/phystask_local.h"
#include "physics/playcar.h"
#include "physics/staticlist.h"
#include "physics/volume.h"
#include "physics/volume_local.h"
#include "useful/log.h"
#include "useful/shmem.h"
#include "useful/stream.h"
#include "useful/sync.h"
#include "useful/task.h"
#include "useful/timer.h"

using namespace pv;

namespace {

PhobRoot* MakeStatic(const PhobData* d, int off) { return new PhobStatic(d, off); }
PhobRoot* MakeObstacle(const PhobData* d, int off) { return new Obstacle(d, off); }
PhobRoot* MakeWobble(const PhobData* d, int off) { return new Wobble(d, off); }
PhobRoot* MakeCheckPoint(const PhobData* d, int off) { return new CheckPoint(d, off); }
PhobRoot* MakeBall(const PhobData* d, int off) { return new Ball(d, off); }

// The classes built from creation records. The car classes register here.
const PhobFactoryEntry kFactory[] = {
    {PHOB_ACAR, nullptr},        {PHOB_BALL, MakeBall},
    {PHOB_CHKP, MakeCheckPoint}, {PHOB_GCAR, nullptr},
    {PHOB_NCAR, nullptr},        {PHOB_OBST, MakeObstacle},
    {PHOB_PCAR, PlayCarMake},    {PHOB_STAT, MakeStatic},
    {PHOB_WOBL, MakeWobble},     {0, nullptr},
};

// Bytes that each type's message takes in the packet. PhysTaskBegin sizes the shared memory from
// these, so a row must cover what the type's WriteMessage writes.
struct MessageSizeRow {
  uint32_t tag;
  int size;
};
const MessageSizeRow kMessageSizes[] = {
    {PHOB_CAR, 396}, {PHOB_GCAR, 400}, {PHOB_PCAR, 396}, {PHOB_ACAR, 396}, {PHOB_NCAR, 396},
    {PHOB_STAT, 0},  {PHOB_OBST, 52},  {PHOB_WOBL, 52},  {PHOB_CHKP, 52},  {PHOB_BALL, 52},
};

SyncCookie g_cookie = 0;
PhobRoot** g_list = nullptr;  // exists between begin and end
// Set only between begin and end. FindCar tests it to catch calls outside that span.
std::atomic<PhobRoot**> g_list_shared{nullptr};
int g_num = 0;
// Lookup by car id. The pointers are borrowed: g_list owns the objects, and PhysTaskEnd deletes
// them through it.
std::atomic<PhobRoot*> g_cars[MAX_CARS];
StaticObjectList* g_static = nullptr;
const char* g_static_name = "track.sol";
shmem_id g_writer = 0;
// Events waiting for the next packet, stored back to back as a type byte and payload.
// PhysTaskUpdate copies them out and sets the length back to 0.
int32_t g_event_len = 0;
unsigned char g_events[PACKET_EVENT_MAX];
std::atomic<bool> g_lag{false};
// Read as a pair with g_base_clock: the physics time g_base_time belongs to the timer reading
// g_base_clock. Lag and both time conversions are measured from this point.
std::atomic<float> g_base_time{0.0f};
std::atomic<uint32_t> g_base_clock{0};
bool g_slomo = false;
// Asks PhysTaskSchedule to take a new base pair at its next normally timed update.
bool g_resync = true;
int g_ortho = 0;
// Set from "<main>" (the debug page), read by the collision pass.
std::atomic<bool> g_collide_on{true};
std::atomic<bool> g_walls_on{true};
ReplayTelemetry g_telemetry;

// Holds the module's guard for one C++ scope. Scopes nest: PhysTaskUpdate reaches
// PhysTaskGetTelemetry through PhysReplayRecord while its own is open.
struct ModuleScope {
  ModuleScope() { UNSAFE_ENTER(g_cookie); }
  ~ModuleScope() { UNSAFE_LEAVE(g_cookie); }
};

// Tests each of the mover's volumes against the static volumes near its origin. Without a static
// list there is nothing to hit.
void WallsPass(PhobRoot* a) {
  if (!g_static) return;
  g_static->ForEachVolumeNear(a->place.origin, [a](Volume* v) {
    for (int k = 0; k < PhobAccess::NumVolumes(a); k++) PhobAccess::Volumes(a)[k]->Collide(v);
  });
}

// Rounding slowly pulls a rotation matrix out of true. One list entry is corrected per update, so
// with 40 objects each gets its turn every 40 updates.
void OrthonormaliseOne() {
  if (g_ortho >= g_num) g_ortho = 0;
  if (g_ortho < g_num) {
    PhobRoot* p = g_list[g_ortho];
    if (p && p->AsDyno()) MatrixOrthonormalize(&mat(p->place));
  }
  g_ortho++;
}

}  // namespace

// A table row with a null maker means that the class registers its own at run time, so that
// registration must come before the first such record. The row with tag 0 ends the search.
PhobRoot* PhobCreate(const PhobData* rec, int off) {
  for (const PhobFactoryEntry* e = kFactory; e->tag; e++) {
    if (e->tag != rec->type) continue;
    if (e->make) return e->make(rec, off);
    if (PhobConstructor make = PhysRegisteredPhobMaker(rec->type)) return make(rec, off);
    LogPanic("No maker registered for phob type %08x (PhysRegisterPhobMaker)", rec->type);
  }
  LogPanic("Unknown phob type: %x", rec->type);
}

namespace {

// Returns false in every case, so a check can report and fail in one statement. The caller may
// pass a null err.
bool Bad(std::string* err, const char* fmt, uint32_t tag, long v = 0) {
  if (err) {
    char buf[160];
    snprintf(buf, sizeof buf, fmt, tag, v);
    *err = buf;
  }
  return false;
}

// NaN fails the first comparison and infinity the second test.
bool PositiveF(float v) { return v > 0.0f && std::isfinite(v); }

}  // namespace

// Checks one raw record before a constructor sees it. The size field is checked against the
// header, the limit and the n bytes present before fields beyond the header are read. Most types
// may be longer than their minimum; a ball must match exactly.
bool PhobValidateRecord(const unsigned char* b, size_t n, std::string* err) {
  if (n < sizeof(PhobData)) return Bad(err, "record %08x: %ld bytes, shorter than its header", 0, (long)n);
  uint32_t tag = get_u32(b), size = get_u32(b + 4);
  if (size < sizeof(PhobData) || size > (uint32_t)MAX_PHOB_RECORD || size > n)
    return Bad(err, "record %08x: bad size %ld", tag, (long)size);
  bool known = false, dyno = false;
  size_t need = sizeof(PhobData);
  switch (tag) {
    case PHOB_STAT:
      known = true;
      need = STATIC_DATA_SIZE;
      break;
    case PHOB_OBST:
      known = dyno = true;
      need = OBSTACLE_DATA_SIZE;
      break;
    case PHOB_WOBL:
      known = dyno = true;
      need = WOBBLE_DATA_SIZE;
      break;
    case PHOB_CHKP:
      known = true;
      need = CHECKPOINT_DATA_SIZE;
      break;
    case PHOB_BALL:
      known = dyno = true;
      need = BALL_DATA_SIZE;
      break;
    case PHOB_PCAR:
    case PHOB_ACAR:
    case PHOB_NCAR:
    case PHOB_GCAR:
      known = dyno = true;
      need = DYNO_DATA_SIZE;
      break;
    default:
      break;
  }
  if (!known) return Bad(err, "record %08x: unknown type", tag);
  if (size < need) return Bad(err, "record %08x: %ld bytes, short for its type", tag, (long)size);
  if (tag == PHOB_BALL && size != BALL_DATA_SIZE)
    return Bad(err, "record %08x: %ld bytes, a ball has 56", tag, (long)size);
  // Mass and inertia are the four floats after the 8-byte header, and each must be positive and
  // finite.
  if (dyno) {
    for (int k = 0; k < 4; k++)
      if (!PositiveF(get_f(b + 8 + 4 * k))) return Bad(err, "record %08x: mass or inertia %ld is not positive", tag, k);
  }
  if (tag == PHOB_BALL) {
    int32_t slot = get_i32(b + 52);
    if (slot < 0 || slot >= MAX_CARS) return Bad(err, "record %08x: ball slot %ld outside 0..15", tag, slot);
  }
  if (tag == PHOB_CHKP) {
    // Only the horizontal distance counts, so two points above each other fail. The squared limit
    // of 1e-6 asks for a width over 0.001, and NaN coordinates are refused too.
    Point3D a = get_v(b + 8), c = get_v(b + 20);
    float dx = c.x - a.x, dz = c.z - a.z;
    if (!(dx * dx + dz * dz > 1e-6f)) return Bad(err, "record %08x: the gate has no width", tag);
  }
  return true;
}

// Walks the layout that PhysTaskBegin reads: a 32-bit message offset, then a record, repeated
// until a negative offset. The shortest valid stream is that end mark alone.
bool PhysValidateStream(const unsigned char* d, size_t n, std::string* err) {
  size_t at = 0;
  int count = 0;
  for (;;) {
    if (n - at < 4 || at > n) return Bad(err, "stream: no end mark after %ld records", 0, count);
    int32_t off = get_i32(d + at);
    at += 4;
    if (off < 0) return true;
    if (n - at < sizeof(PhobData)) return Bad(err, "stream: record %ld is cut short", 0, count);
    uint32_t size = get_u32(d + at + 4);
    // Keeps at from passing n, on which the unsigned n - at above depends. PhobValidateRecord then
    // refuses sizes below the header, so the loop moves forward with each record.
    if (size > n - at) return Bad(err, "stream: record %ld runs past the end", 0, count);
    if (!PhobValidateRecord(d + at, size, err)) return false;
    if (++count > MAX_PHOBS) return Bad(err, "stream: more than %ld records", 0, MAX_PHOBS);
    at += size;
  }
}

int PhysTaskMessageSize(uint32_t tag) {
  for (const MessageSizeRow& r : kMessageSizes)
    if (r.tag == tag) return r.size;
  LogPanic("Can't find message size for type %08x", tag);
}

// Keeps the pointer, not a copy, so the text must last until PhysTaskBegin has used it. Null means
// no static objects.
void PhysTaskSetStaticListName(const char* name) { g_static_name = name; }

void PhysTaskBegin(MemStream* stream) {
  g_cookie = SyncUnsafeBegin("PhysTask");
  ModuleScope m;
  // Must come before the record loop, as it clears the record layout that PhysReplayAssignRecord
  // builds up there.
  PhysReplayReset();
  CollideBegin();
  PhysCarClassesBegin();
  AeroBegin();
  const PhysServices& svc = PhysGetServices();
  svc.DeityFactory(svc.WorldGameOptions());
  PhysTaskLoadTVCameras();
  g_list = new PhobRoot*[MAX_PHOBS]();
  g_static = g_static_name ? StaticObjectListLoad(g_static_name) : nullptr;
  for (auto& c : g_cars) c.store(nullptr);
  g_num = 0;
  PhysTaskClearEvents();
  g_ortho = 0;
  // Published after g_cars has been cleared, so a task that sees the list here also sees the
  // emptied car table.
  g_list_shared.store(g_list, std::memory_order_release);

  MemStreamPtr* cur = MemStreamOpen(stream);
  MemStreamRewind(cur);
  // One buffer serves every record, so a maker must copy what it needs and keep no pointer into
  // it. The alignment allows the cast to PhobData.
  alignas(8) unsigned char rec[MAX_PHOB_RECORD];
  int message_end = 0;  // the packet holds every object's message
  for (;;) {
    int32_t off = -1;
    MemStreamGetInt(cur, &off);
    if (MemStreamTakeError(cur)) LogPanic("Physics object stream ends without its end mark");
    if (off < 0) break;
    int at = MemStreamTell(cur);
    PhobData h{0, 0};
    MemStreamGetBytes(cur, &h, sizeof h);
    // Each record must hold its header and fit the record buffer.
    if (MemStreamTakeError(cur) || h.size < sizeof(PhobData) || h.size > (uint32_t)MAX_PHOB_RECORD)
      LogPanic("Bad physics record (type %08x, %u bytes)", h.type, h.size);
    // The header was read only to learn the size; going back lets the whole record be read in one
    // piece.
    MemStreamSeek(cur, at);
    MemStreamGetBytes(cur, rec, (int)h.size);
    if (MemStreamTakeError(cur)) LogPanic("Physics record of type %08x runs past the stream", h.type);
    std::string why;
    if (!PhobValidateRecord(rec, h.size, &why)) LogPanic("Bad physics record: %.*s", LOG_CLIP, why.c_str());
    int msg = PhysTaskMessageSize(h.type);
    // Keeps the sum of offset and message size below from overflowing an int.
    if (off > 0x10000000) LogPanic("Physics record of type %08x: message offset %d", h.type, off);
    if (off + msg > message_end) message_end = off + msg;
    PhobRoot* p = PhobCreate(reinterpret_cast<const PhobData*>(rec), off);
    if (p->AsDyno()) PhysReplayAssignRecord(p);
    PHYS_ASSERT(g_num < MAX_PHOBS, "phystask", "num_phobs < MAX_PHOBS");
    g_list[g_num++] = p;
  }
  MemStreamClose(cur);
  // Only now are all dynamic objects counted, which fixes the frame size and with it the number of
  // slots.
  PhysReplayAllocate();
  // Covers the larger of the announced total and the furthest message end. An object at offset 400
  // with a 396-byte message needs 796 bytes after PACKET_OBJECT_OFFSET.
  const int packet_size = PACKET_OBJECT_OFFSET + std::max(PhysicsMessageTotal(), message_end);
  g_writer = ShmemAlloc("shm_PhysicsShmem", packet_size);
  if (Deity* d = DeityCurrent()) d->Begin();
  g_resync = true;
  g_slomo = false;
}

void PhysTaskEnd() {
  {
    ModuleScope m;
    ShmemDelete(g_writer);
    g_writer = 0;
    // Withdrawn before the objects are deleted, so that a later FindCar asserts instead of handing
    // out a deleted car.
    g_list_shared.store(nullptr, std::memory_order_release);
    for (int i = 0; i < g_num; i++) delete g_list[i];
    delete[] g_list;
    g_list = nullptr;
    g_num = 0;
    for (auto& c : g_cars) c.store(nullptr);
    StaticObjectListFree(g_static);
    g_static = nullptr;
    PhysGetServices().DeityDestroy();
    AeroEnd();
    PhysCarClassesEnd();
    CollideEnd();
    PhysReplayFree();
  }
  // The inner block ends first so that ModuleScope leaves the guard while its cookie is still
  // valid.
  SyncUnsafeEnd(g_cookie, __FILE__, __LINE__);
  g_cookie = 0;
}

// Puts the existing objects back to their start without rebuilding them. The recording is emptied
// as well, except in play mode, where PhysReplayRestart does nothing.
void PhysTaskReset() {
  ModuleScope m;
  for (int i = 0; i < g_num; i++)
    if (g_list[i]) g_list[i]->Reset();
  if (Deity* d = DeityCurrent()) d->Restart();
  PhysReplayRestart();
  const PhysServices& svc = PhysGetServices();
  svc.RecordClearLists();
  svc.AIRefreshCarInfo();
}

void PhysTaskPostRace() {
  // Finish runs before the recording is closed, so events it adds can still enter the last frame.
  if (Deity* d = DeityCurrent()) d->Finish();
  PhysReplayClose();
}

void PhysTaskRegisterCar(PhobRoot* car, int id) {
  ModuleScope m;
  PHYS_ASSERT(id >= 0, "phystask", "id >= 0");
  PHYS_ASSERT(id < MAX_CARS, "phystask", "id < MAX_CARS");
  g_cars[id].store(car, std::memory_order_release);
}

// Gives null for an id in range that no car has registered. The acquire pairs with the release in
// PhysTaskRegisterCar, so the car's data is visible along with its pointer.
PhobRoot* FindCar(int id) {
  PHYS_ASSERT(g_list_shared.load(std::memory_order_acquire), "phystask", "Must call FindCar between PhysTaskBegin/End");
  PHYS_ASSERT(id >= 0, "phystask", "id >= 0");
  PHYS_ASSERT(id < MAX_CARS, "phystask", "id < MAX_CARS");
  return g_cars[id].load(std::memory_order_acquire);
}

StaticObject* PhysTaskFindStatic(int id) {
  ModuleScope m;
  PHYS_ASSERT(g_static, "phystask", "static_list");
  PHYS_ASSERT(id >= 0, "phystask", "id >= 0");
  StaticObject* o = g_static->Find(id);
  PHYS_ASSERT(o, "phystask", "obj");
  return o;
}

// An event that does not fit is dropped whole and without notice. With 20-byte payloads each takes
// 21 bytes, so 48 fit in the 1023 and the 49th is lost.
void PhysTaskPostEvent(int type, const void* payload, int len) {
  if (len < 0 || g_event_len + len + 1 > PACKET_EVENT_MAX) return;
  g_events[g_event_len] = (unsigned char)type;
  std::memcpy(g_events + g_event_len + 1, payload, len);
  g_event_len += len + 1;
}

// Seconds by which the physics time trails the clock, negative when it is ahead. With base time
// 10.0, 500 ms elapsed and physics time 10.468, the lag is 0.032. The signed cast of the unsigned
// difference survives the timer's wrap.
float PhysTaskGetLag() {
  int32_t ms = (int32_t)(TimerGetMs() - g_base_clock.load(std::memory_order_relaxed));
  return (float)ms * 0.001f + g_base_time.load(std::memory_order_relaxed) - PhysicsGetTime();
}

// Inverse of PhysTaskTimeToMs. With base time 10.0 at clock 5000, 5250 ms is time 10.25. Neither
// may be called while paused, as PhysTaskSchedule does not renew the base pair then.
float PhysTaskMsToTime(int ms) {
  PHYS_ASSERT(!PhysicsIsPaused(), "phystask", "!PhysicsIsPaused()");
  int32_t d = (int32_t)((uint32_t)ms - g_base_clock.load(std::memory_order_relaxed));
  return (float)d * 0.001f + g_base_time.load(std::memory_order_relaxed);
}

int PhysTaskTimeToMs(float t) {
  PHYS_ASSERT(!PhysicsIsPaused(), "phystask", "!PhysicsIsPaused()");
  int d = (int)((t - g_base_time.load(std::memory_order_relaxed)) * 1000.0f + 0.5f);
  return (int)((uint32_t)d + g_base_clock.load(std::memory_order_relaxed));
}

ReplayTelemetry* PhysTaskGetTelemetry() {
  ModuleScope m;
  return &g_telemetry;
}

// Turns lag into a tick count without touching the module's state; the caller acts on the two
// flags. A raw count of 7 becomes 4 in a network game, and 2 with a resync otherwise.
int PhysTaskDueTicks(float lag, bool network, bool* lag_flag, bool* resync) {
  *lag_flag = false;
  *resync = false;
  int due = (int)((lag + PHYS_TICK_S) * 62.499996f);
  // A network game keeps its time base and works off a backlog at up to 4 ticks per update. A
  // negative count is passed on, and the caller's loop then runs no ticks.
  if (network) {
    if (due > 4) {
      due = 4;
      *lag_flag = true;
    }
    return due;
  }
  // Alone, the game gives up the lost time: it runs 2 ticks and has the base taken anew.
  if (due < 0 || due > 2) {
    due = 2;
    *lag_flag = true;
    *resync = true;
  }
  return due;
}

int PhysTaskSchedule() {
  int count = 1;
  int mode = PhysicsGetSyncMode();
  // Replay, pause and the special sync modes ignore the clock and leave the base pair alone.
  bool free_running = PhysReplayPlayMode() || PhysicsIsPaused() || mode != PHYSICS_SYNC_NORMAL;
  if (mode == PHYSICS_SYNC_FAST) {
    int cars = CarMgrGetCount();
    // Fewer cars allow more ticks per update: 4 cars give 6 ticks, 16 give 1.
    count = 24 / (cars > 0 ? cars : 1);
    unsigned b = (unsigned)PhysicsGetTickCount() & 0xff;
    // True when the tick count's low byte has wrapped since the last update, about once in 256
    // ticks: with count 6 and b at 2, the byte difference is 252. The sleep gives other tasks a
    // turn.
    if (b < 128 && (unsigned char)(b - count) > 128) TaskSleep(20);
  } else if (mode == PHYSICS_SYNC_SLOMO) {
    // Alternates between no tick and one tick per update, which halves the pace set by the task's
    // calls.
    count = g_slomo ? 1 : 0;
    g_slomo = !g_slomo;
  }
  g_lag.store(false, std::memory_order_relaxed);
  if (free_running) return count;
  // The current physics time is tied to the current clock, so the lag starts again from 0, and
  // this update runs one tick.
  if (g_resync) {
    g_base_time.store(PhysicsGetTime(), std::memory_order_relaxed);
    g_base_clock.store(TimerGetMs(), std::memory_order_relaxed);
    g_resync = false;
    return count;
  }
  bool lag, resync;
  int due = PhysTaskDueTicks(PhysTaskGetLag(), PhysGetServices().MultiEnabled(), &lag, &resync);
  g_lag.store(lag, std::memory_order_relaxed);
  if (resync) g_resync = true;
  return due;
}

void PhysTaskCollide() {
  int pc = ProfEnter("physics_collide");
  // The moving objects with volumes, in list order, and which are solid:
  // asked once here, not once per pair.
  static PhobRoot* movers[MAX_PHOBS];
  static bool solid[MAX_PHOBS];
  // A mover that is one sphere group (a car) keeps its group's centre and
  // bounding radius here, so that a pair of groups out of each other's
  // reach is passed over with the group's own test, without a call.
  struct Bound {
    Point3D centre;
    float radius;  // < 0: not a single group
  };
  static Bound bounds[MAX_PHOBS];
  int n = 0;
  for (int i = 0; i < g_num; i++) {
    PhobRoot* p = g_list[i];
    if (!p || !p->AsDyno()) continue;
    for (int k = 0; k < PhobAccess::NumVolumes(p) && k < PhobAccess::MAX_VOLUMES; k++)
      PhobAccess::Volumes(p)[k]->UpdateWorld();
    if (PhobAccess::NumVolumes(p) < 1) continue;
    // A mover that isn't solid stays in the list: it is left out of the pairs but still meets the
    // walls.
    solid[n] = p->IsSolid();
    const Volume* v = PhobAccess::Volumes(p)[0];
    if (PhobAccess::NumVolumes(p) == 1 && v->type == GRUP_TYPE) {
      const SphereGroup* g = static_cast<const SphereGroup*>(v);
      bounds[n] = Bound{g->place->origin, g->bounding_radius};
    } else {
      bounds[n] = Bound{zero(), -1.0f};
    }
    movers[n++] = p;
  }
  for (int i = 0; i < n; i++) {
    PhobRoot* a = movers[i];
    if (g_collide_on && solid[i]) {
      // Starting at i + 1 visits each pair once and never sets an object against itself.
      for (int j = i + 1; j < n; j++) {
        if (!solid[j]) continue;
        if (bounds[i].radius >= 0.0f && bounds[j].radius >= 0.0f) {
          float rr = bounds[i].radius + bounds[j].radius;
          // Touching counts as out of reach: radii 2 and 3 with centres 5 apart give 25 against
          // 25, and the pair is skipped.
          if (!(rr * rr > len2(sub(bounds[i].centre, bounds[j].centre)))) continue;
        }
        PhobRoot* b = movers[j];
        for (int vb = 0; vb < PhobAccess::NumVolumes(b); vb++)
          for (int va = 0; va < PhobAccess::NumVolumes(a); va++)
            PhobAccess::Volumes(a)[va]->Collide(PhobAccess::Volumes(b)[vb]);
      }
    }
    if (g_walls_on) {
      int pq = ProfEnter("quadtree");
      WallsPass(a);
      ProfLeave(pq);
    }
  }
  ProfLeave(pc);
}

// One tick. In play mode the recorded frames replace both stepping and recording. Otherwise
// recording follows the steps, so a frame holds their results. Common runs for every object in
// either mode.
void PhysTaskStepObjects() {
  int pu = ProfEnter("physics_update");
  if (PhysReplayPlayMode()) {
    PhysReplayPlay(g_list, g_num);
  } else {
    for (int i = 0; i < g_num; i++)
      if (g_list[i] && g_list[i]->AsDyno()) g_list[i]->Step();
    PhysReplayRecord(g_list, g_num);
    PhysCarWakes();
  }
  int pc = ProfEnter("physics_common");
  for (int i = 0; i < g_num; i++)
    if (g_list[i]) g_list[i]->Common();
  ProfLeave(pc);
  ProfLeave(pu);
}

// One pass of the task: decide the tick count, run the ticks, then build and publish a packet. The
// packet goes out even when paused. AI and the matrix correction run once per pass, not once per
// tick.
void PhysTaskUpdate() {
  ModuleScope m;
  int count = PhysTaskSchedule();
  int prof = ProfEnter("PhysTaskUpdate");
  const PhysServices& svc = PhysGetServices();
  svc.MultiRaceUpdate();
  if (Deity* d = DeityCurrent()) d->Tick();
  bool replay = PhysReplayPlayMode();
  // A paused replay still plays its frame, so a seek shows at once though the clock stands.
  if (replay || !PhysicsIsPaused()) {
    if (!replay) {
      svc.AIBGUpdate();
      OrthonormaliseOne();
    }
    for (int i = 0; i < count; i++) {
      if (!replay) PhysTaskCollide();
      PhysTaskStepObjects();
      // Asked again after each tick, because PhysReplayPlay pauses on reaching the last frame and
      // the clock must stop there.
      if (!PhysicsIsPaused()) PhysicsAddTick();
    }
  }
  svc.MultiSendCarStates();
  unsigned char* packet = static_cast<unsigned char*>(ShmemGetWriteBuffer(g_writer));
  PHYS_ASSERT(packet, "phystask", "packet");
  Place cam;
  int focus = PhysTaskCamera(&cam);
  put_place(packet + 4, cam);
  put_i32(packet + 52, PhysicsGetCamera());
  put_i32(packet + 56, focus);
  packet[64] = g_lag.load(std::memory_order_relaxed) ? 1 : 0;
  for (int i = 0; i < g_num; i++)
    if (g_list[i]) g_list[i]->WriteMessage(packet + PACKET_OBJECT_OFFSET);
  if (Deity* d = DeityCurrent()) d->FillHud(packet);
  // Length at 984, events from 988: a full 1023 bytes end just before 2011, clear of the object
  // messages at 2012.
  put_i32(packet + PACKET_EVENT_OFFSET, g_event_len);
  std::memcpy(packet + PACKET_EVENT_OFFSET + 4, g_events, g_event_len);
  g_event_len = 0;
  ShmemPublish(g_writer);
  ProfLeave(prof);
}

int PhysTaskNumPhobs() { return g_num; }
PhobRoot* PhysTaskGetPhob(int i) { return (i >= 0 && i < g_num) ? g_list[i] : nullptr; }
// The collision pass reads these as it goes, so a change can take effect in the middle of a pass.
void PhysTaskSetToggles(bool collide, bool walls) {
  g_collide_on.store(collide);
  g_walls_on.store(walls);
}

void PhysTaskGetToggles(bool* collide, bool* walls) {
  *collide = g_collide_on.load();
  *walls = g_walls_on.load();
}
int PhysTaskEventLength() { return g_event_len; }
void PhysTaskClearEvents() { g_event_len = 0; }
