// Physics control: state machine, object stream, packet access, clock.
#include "physics/physics.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "physics/debugpages.h"
#include "physics/debugpages_local.h"
#include "physics/phobroot.h"
#include "physics/phobroot_local.h"
#include "physics/phys_assert.h"
#include "physics/phys_hooks.h"
#include "physics/phys_vec_local.h"
#include "physics/physics_api.h"
#include "physics/physics_local.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "useful/bg.h"
#include "useful/except.h"
#include "useful/file.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/shmem.h"
#include "useful/stream.h"
#include "useful/sync.h"
#include "useful/task.h"
#include "useful/timer.h"

namespace {

// Shared with the physics task without a lock.
std::atomic<int> g_state{PHYSICS_IDLE};
// Set at begin and not cleared by PhysicsStart, so a race stays paused until PhysicsResume or
// PhysicsSetPausedFlag(false).
std::atomic<bool> g_paused{true};
// A one-shot request: PhysicsHook takes and clears it in a single exchange.
std::atomic<bool> g_race_end{false};
std::atomic<int> g_sync{PHYSICS_SYNC_NORMAL};
std::atomic<int32_t> g_ticks{0};
std::atomic<int> g_camera{0};
std::atomic<int> g_focus{0};

// Must be set by PhysicsBegin before any ModuleScope is constructed.
SyncCookie g_cookie = 0;
int g_realism = 0;
bool g_damage_on = false;
MemStream* g_stream = nullptr;
// Write position of the game side; records are appended here until PhysicsStart writes the end
// mark.
MemStreamPtr* g_cursor = nullptr;
// Sum of the message sizes of the objects added so far, which is also the message offset of the
// next one.
int g_message_total = 0;
shmem_id g_reader = 0;
float g_last_input = 0.0f;
float g_input_step = 0.0f;  // the last step handed to the driver input
// Not touched by PhysicsBegin, so a value set for one race carries over to the next.
float g_ambient = 292.0f;
TimerStats g_stats;
char g_time_text[32];

// Ties the enter and leave calls to a block, so that each return path leaves the module again.
struct ModuleScope {
  ModuleScope() { UNSAFE_ENTER(g_cookie); }
  ~ModuleScope() { UNSAFE_LEAVE(g_cookie); }
};

// Bucket i counts ticks that came i - 64 ms off the expected interval, so bucket 64 is printed as
// zero. The average divides by the outlier count and is therefore written only when there are
// outliers.
void WriteTimerLog() {
  file_id f = FileCreate("c:\\timer.log");
  if (f == FILEID_INVALID) {
    LogReport("Unable to create timer log");
    return;
  }
  char buf[128];
  for (int i = 0; i < 128; i++) FilePrintf(f, buf, "[%+2.2d]: %d\r\n", i - 64, g_stats.histogram[i]);
  if (g_stats.outliers != 0)
    FilePrintf(f, buf, "[???]: %d [avg: %d]\r\n", g_stats.outliers, g_stats.outlier_sum / g_stats.outliers);
  FileClose(&f);
}

// Polls until PhysicsHook has answered a request by storing another state. There is no timeout, so
// the hook must be installed and running.
void WaitWhile(int state) {
  while (g_state.load(std::memory_order_acquire) == state) TaskSleep(10);
}

}  // namespace

// Nothing reads this option back: the race keeps its camera in CONTROL race_camera.
void PhysHookSaveCamera(int type) { OptSetInt("PHYSICS", "camera", type); }

// Puts the shared state back to its starting values before the object stream is opened.
// PhysicsAddObject may be called from here until PhysicsStart. Null options give realism 0 and no
// damage.
void PhysicsBegin(const GameOptions* options, int) {
  PhysGetServices();  // a panic here when the game has not installed them
  g_cookie = SyncUnsafeBegin("Physics");
  g_state.store(PHYSICS_IDLE);
  g_paused.store(true);
  g_race_end.store(false);
  g_sync.store(PHYSICS_SYNC_NORMAL);
  g_ticks.store(0);
  g_camera.store(0);
  g_focus.store(0);
  g_realism = options ? options->realism : 0;
  g_damage_on = options ? options->damage_on : false;
  g_message_total = 0;
  g_stream = MemStreamCreate(PHYSICS_STREAM_SIZE);
  if (!g_stream) LogPanic("Can't create the physics object stream");
  g_cursor = MemStreamOpen(g_stream);
  MemStreamRewind(g_cursor);
  g_last_input = 0.0f;
  DriverBegin();
  PhysicsPageBegin();
}

// Valid only after PhysicsStop has brought the state to PHYSICS_DONE. The inner block makes the
// ModuleScope leave before SyncUnsafeEnd ends the cookie that it uses.
void PhysicsEnd() {
  {
    ModuleScope m;
    PHYS_ASSERT(g_state.load() == PHYSICS_DONE, "physics", "physics_state == PHYSICS_DONE");
    g_state.store(PHYSICS_IDLE);
    PhysicsPageEnd();
    DriverEnd();
    MemStreamClose(g_cursor);
    g_cursor = nullptr;
    MemStreamFree(g_stream);
    g_stream = nullptr;
    PhysHookSaveCamera(g_camera.load());
  }
  SyncUnsafeEnd(g_cookie, __FILE__, __LINE__);
  g_cookie = 0;
}

void PhysicsPump() {}

// Hands the finished object stream to the physics task and returns once that task has built the
// race. The request is stored before the hook is installed, so the hook's first run already finds
// it.
void PhysicsStart() {
  ModuleScope m;
  g_state.store(PHYSICS_START_REQUESTED, std::memory_order_release);
  PhysicsTimerReset();
  // The end mark stands where the next record's message offset would be. PhysicsAddObject keeps 4
  // bytes free for it.
  MemStreamPutInt(g_cursor, -1);
  if (MemStreamTakeError(g_cursor)) LogPanic("Physics object stream full (%d bytes)", PHYSICS_STREAM_SIZE);
  BGHook(PhysicsHook, 0);
  int waited = 0;
  while (g_state.load(std::memory_order_acquire) == PHYSICS_START_REQUESTED) {
    TaskSleep(10);
    waited += 10;
    // Reached after 6000 sleeps of 10 ms, about one minute.
    if (waited > 59999) LogPanic("A necessary system resource is unavailable--please reboot");
  }
  // Fetched only after the wait, when PhysTaskBegin has returned.
  g_reader = ShmemGet("shm_PhysicsShmem");
  // The hook idles in PHYSICS_BEGUN, so no update runs before the reader is set.
  g_state.store(PHYSICS_RUNNING, std::memory_order_release);
}

// The hook itself runs PhysTaskEnd, so it has to stay installed until the state is PHYSICS_DONE;
// unhooking earlier would leave the wait without an end.
void PhysicsStop() {
  ModuleScope m;
  int s = g_state.load();
  PHYS_ASSERT(s == PHYSICS_POSTRACE || s == PHYSICS_RUNNING, "physics",
              "physics_state == PHYSICS_POSTRACE || physics_state == PHYSICS_RUNNING");
  g_state.store(PHYSICS_STOP_REQUESTED, std::memory_order_release);
  while (g_state.load(std::memory_order_acquire) != PHYSICS_DONE) TaskSleep(10);
  BGUnHook(PhysicsHook);
  g_reader = 0;
  WriteTimerLog();
}

// Pauses first, then waits until the hook has run PhysTaskPostRace and one update. The clock stays
// paused until someone resumes it.
void PhysicsPostRace() {
  ModuleScope m;
  PHYS_ASSERT(g_state.load() == PHYSICS_RUNNING, "physics", "physics_state == PHYSICS_RUNNING");
  g_paused.store(true);
  g_state.store(PHYSICS_POSTRACE_REQUESTED, std::memory_order_release);
  WaitWhile(PHYSICS_POSTRACE_REQUESTED);
}

// Blocks until the hook has run PhysTaskReset and put the state back to PHYSICS_RUNNING.
void PhysicsReset() {
  ModuleScope m;
  PHYS_ASSERT(g_state.load() == PHYSICS_RUNNING, "physics", "physics_state == PHYSICS_RUNNING");
  g_state.store(PHYSICS_RESET_REQUESTED, std::memory_order_release);
  WaitWhile(PHYSICS_RESET_REQUESTED);
}

// Only raises the flag; the referee is called from PhysicsHook. A request that the hook finds
// outside a running or finished race is dropped.
void PhysicsRequestRaceEnd() { g_race_end.store(true); }

// Appends a 4-byte message offset and then the raw record. Objects with messages of 52, 0 and 52
// bytes get the offsets 0, 52 and 52, and the total becomes 104. The caller uses *offset to find
// its object's message in the packets; offset may be null.
void PhysicsAddObject(const PhobData* rec, int* offset) {
  ModuleScope m;
  PHYS_ASSERT(rec, "physics", "record");
  // A record must at least hold its header and fit the task's record buffer.
  if (rec->size < sizeof(PhobData) || rec->size > (uint32_t)MAX_PHOB_RECORD)
    LogPanic("Physics record of type %08x has a bad size (%u)", rec->type, rec->size);
  int msg = PhysTaskMessageSize(rec->type);
  if (offset) *offset = g_message_total;
  // Room for this record and the end mark.
  if (MemStreamTell(g_cursor) + 4 + (int)rec->size + 4 > PHYSICS_STREAM_SIZE)
    LogPanic("Physics object stream full (%d bytes)", PHYSICS_STREAM_SIZE);
  MemStreamPutInt(g_cursor, g_message_total);
  MemStreamPutBytes(g_cursor, rec, (int)rec->size);
  g_message_total += msg;
}

// Derived from the tick count, so it follows any jump of that count: 625 ticks read as 10 s.
float PhysicsGetTime() { return (float)g_ticks.load(std::memory_order_relaxed) * PHYS_TICK_S; }
float PhysicsGetAmbientTemperature() { return g_ambient; }
void PhysicsSetAmbientTemperature(float t) { g_ambient = t; }

void PhysicsPause() {
  ModuleScope m;
  g_paused.store(true);
}
void PhysicsResume() {
  ModuleScope m;
  g_paused.store(false);
}
bool PhysicsIsPaused() { return g_paused.load(std::memory_order_relaxed); }
void PhysicsSetPausedFlag(bool paused) { g_paused.store(paused); }
void PhysicsSetSyncMode(int mode) { g_sync.store(mode); }
int PhysicsGetSyncMode() { return g_sync.load(std::memory_order_relaxed); }
int PhysicsGetRealism() { return g_realism; }
bool PhysicsDamageOn() { return g_damage_on; }

// Grabs a packet, copies out the header and events if asked, and returns a pointer to the object
// messages inside the shared memory. That pointer is for use only until PhysicsReleasePacket.
const unsigned char* PhysicsGetPacket(unsigned char* header, PhysicsEvents* events) {
  ModuleScope m;
  const unsigned char* p = static_cast<const unsigned char*>(ShmemGrab(g_reader));
  if (header) std::memcpy(header, p, PACKET_HEADER_SIZE);
  if (events) {
    int32_t len;
    std::memcpy(&len, p + PACKET_EVENT_OFFSET, 4);
    // A length outside the allowed range counts as an empty event block.
    if (len < 0 || len > PACKET_EVENT_MAX) len = 0;
    events->length = len;
    std::memcpy(events->data, p + PACKET_EVENT_OFFSET + 4, len);
  }
  return p + PACKET_OBJECT_OFFSET;
}

bool PhysicsHasNewPacket() {
  ModuleScope m;
  // The reader is 0 before PhysicsStart and after PhysicsStop, which answers false without asking
  // the shared memory.
  return g_reader && ShmemHasNew(g_reader);
}

void PhysicsReleasePacket() {
  ModuleScope m;
  ShmemRelease(g_reader);
}

void PhysicsUpdateInput() {
  ModuleScope m;
  float now = PhysicsGetTime();
  float dt = now - g_last_input;
  // Written as a negated test so that a NaN also becomes 0.25.
  if (!(dt < 0.25f)) dt = 0.25f;
  // Covers a clock that stood still or was moved back: from 10 s to 2 s gives -8, which becomes
  // 0.01.
  if (dt <= 0.01f) dt = 0.01f;
  DriverUpdate(dt);
  g_input_step = dt;
  g_last_input = now;
}

float PhysicsGetInputStep() { return g_input_step; }

void PhysicsSetCamera(int type) {
  // Camera types are 0..12; anything else would select no camera at all.
  if (type < 0) type = 0;
  if (type > PHYSICS_CAMERA_MAX) type = PHYSICS_CAMERA_MAX;
  g_camera.store(type);
}
int PhysicsGetCamera() { return g_camera.load(std::memory_order_relaxed); }

void PhysicsSetFocusCar(int car) {
  ModuleScope m;
  g_focus.store(car);
}
int PhysicsGetFocusCar() { return g_focus.load(std::memory_order_relaxed); }

// Counts cars numbered from 0 without a gap; the first missing number ends the count. A ghost
// outside the race is taken off.
int PhysicsGetCarCount() {
  ModuleScope m;
  int n = 0;
  while (n < MAX_CARS && FindCar(n)) n++;
  if (PhysGetServices().GhostExcludedFromRace()) n--;
  return n;
}

// Returns a shared static buffer that the next call overwrites. 75.5 s gives 1:15.50 with
// hundredths and 1:15.5 without; negative times show as zero.
const char* PhysicsFormatTime(float x, bool hundredths) {
  char sep = units_info ? units_info->decimal : '.';
  // The negated test sends a NaN here as well as times of an hour or more, before the conversion
  // to int below.
  if (!(x < 3600.0f)) {
    if (hundredths)
      snprintf(g_time_text, sizeof g_time_text, "99:99%c99", sep);
    else
      snprintf(g_time_text, sizeof g_time_text, "99:99%c9", sep);
    return g_time_text;
  }
  if (!(x >= 0.0f)) x = 0.0f;
  int s = (int)x;
  // Hundredths from the fraction with a little slack, so that a time just
  // below an exact hundredth in float (3599.99 is 3599.98999) shows that
  // hundredth; a carry stays within the second.
  int h = (int)((x - (float)s) * 100.0f + 0.001f);
  if (h > 99) h = 99;
  if (hundredths)
    snprintf(g_time_text, sizeof g_time_text, "%01d:%02d%c%02d", s / 60, s % 60, sep, h);
  else
    snprintf(g_time_text, sizeof g_time_text, "%01d:%02d%c%01d", s / 60, s % 60, sep, h / 10);
  return g_time_text;
}

int PhysicsGetState() { return g_state.load(std::memory_order_acquire); }
int32_t PhysicsGetTickCount() { return g_ticks.load(std::memory_order_relaxed); }
void PhysicsSetTickCount(int32_t t) { g_ticks.store(t, std::memory_order_relaxed); }
void PhysicsAddTick() { g_ticks.fetch_add(1, std::memory_order_relaxed); }
int PhysicsMessageTotal() { return g_message_total; }
const TimerStats* PhysicsGetTimerStats() { return &g_stats; }

// Zeroing also restarts the warm-up count and marks the last time as unset.
void PhysicsTimerReset() { std::memset(&g_stats, 0, sizeof g_stats); }

// Records how far each interval between hook calls lies from 16 ms. The first 100 calls are
// skipped, and the next one only sets the reference time. Calls at 1000 and 1019 ms deviate by 3
// and count in bucket 67.
void PhysicsTimerTick(uint32_t now_ms) {
  g_stats.now = (int)now_ms;
  g_stats.calls++;
  if (g_stats.calls <= 100) return;
  if (g_stats.last == 0.0f) {
    g_stats.last = (float)now_ms;
    return;
  }
  g_stats.measured++;
  float dev = (float)g_stats.now - g_stats.last - 16.0f;
  g_stats.last = (float)now_ms;
  // Keeps the histogram index below within 0 to 127.
  if (dev <= -64.0f || dev >= 64.0f) {
    g_stats.outliers++;
    g_stats.outlier_sum += (int)fabsf(dev);
  } else {
    g_stats.histogram[(int)dev + 64]++;
  }
}

// Runs in the background and carries out the game side's requests, one state per call. Each answer
// is stored with release order after the work is done, so the waiting side sees its results.
void PhysicsHook() {
  FPUSetSinglePrecision(true);
  PhysicsTimerTick(TimerGetMs());
  int s = g_state.load(std::memory_order_acquire);
  switch (s) {
    case PHYSICS_START_REQUESTED:
      PhysTaskBegin(g_stream);
      g_state.store(PHYSICS_BEGUN, std::memory_order_release);
      break;
    case PHYSICS_RUNNING:
    case PHYSICS_POSTRACE:
      PhysTaskUpdate();
      break;
    case PHYSICS_RESET_REQUESTED:
      PhysTaskReset();
      g_state.store(PHYSICS_RUNNING, std::memory_order_release);
      break;
    case PHYSICS_POSTRACE_REQUESTED:
      PhysTaskPostRace();
      // One update runs before PHYSICS_POSTRACE is announced, so PhysicsPostRace returns only
      // after it.
      PhysTaskUpdate();
      g_state.store(PHYSICS_POSTRACE, std::memory_order_release);
      break;
    case PHYSICS_STOP_REQUESTED:
      PhysTaskEnd();
      g_state.store(PHYSICS_DONE, std::memory_order_release);
      break;
    case PHYSICS_BEGUN:
    case PHYSICS_DONE:
      break;
    default:
      LogPanic("Unknown physics state: %d", s);
  }
  if (g_race_end.exchange(false)) {
    // Only while a race exists: after the task has ended there is no referee.
    s = g_state.load(std::memory_order_acquire);
    Deity* d = DeityCurrent();
    if ((s == PHYSICS_RUNNING || s == PHYSICS_POSTRACE) && d) d->EndRace();
  }
}
