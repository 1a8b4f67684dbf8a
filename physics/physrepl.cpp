// The replay recorder: a 2 MB ring of frames, one every 6 ticks, each the
// player's telemetry, one record per dynamic object and the events of its
// ticks; playback, seeking and the replay file part.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "physics/phobroot.h"
#include "physics/phobroot_local.h"
#include "physics/phys_assert.h"
#include "physics/phys_replay.h"
#include "physics/phys_replay_local.h"
#include "physics/phys_vec_local.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "sound/sound_api.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/timer.h"

namespace {

constexpr int MAX_SANITY_COUNTER = 200;
// Slightly under 62.5, so casting a product to int can land one tick short: 2 seconds give
// 124.99999, which truncates to 124. PhysReplayGetTelemetry adds 0.5 before its cast and gets 125.
constexpr float TICKS_PER_SECOND = 62.499996f;
constexpr float MAX_COORDINATE = 10000.0f;
constexpr float MAX_VELOCITY = 1000.0f;

// Two rings share this state. frame_idx is indexed by slot, a frame number modulo idx_cnt, and
// holds the byte offset of that slot's frame in ring, or -1 while the slot has none. Frames differ
// in length because events follow their fixed part, so the data and the slot index start over at
// different moments; idx_wrap_count and data_wrap_mark relate the two.
struct Recorder {
  uint8_t* ring = nullptr;
  int32_t* frame_idx = nullptr;
  int idx_cnt = 0;
  // Fixed part of a frame. PhysReplayAssignRecord sums the object records here, then
  // PhysReplayAllocate adds the header; from then on it is also the offset of a frame's first
  // event.
  int frame_size = 0;  // base_replay_packet_size
  // Slot of the newest frame, -1 while nothing is recorded.
  int rw = -1;
  int event_offset = 0;
  int idx_wrap_count = 0;
  // The pass of the slot index, in idx_wrap_count's terms, in which the data restarted at offset 0
  // for lack of room or a recording began at a slot other than 0; -1 for none.
  int data_wrap_mark = -1;
  bool wrapped = false;
  int data_size = 0;
  int start_tick = 0;
  int frame_count = 0;
  bool present = false;
  // Mode and direction are atomic because the game side sets them while the physics side reads
  // them. Relaxed order is used throughout, so neither one publishes other fields.
  std::atomic<bool> mode{false};
  std::atomic<int> direction{REPLAY_PLAY};
  int last_played = -1;
  ReplayEventHandler handlers[REPLAY_EVENT_TYPES] = {};
  uint32_t last_drop_report = 0;
  ReplayEventSink sink = nullptr;
  int record_offset_of_next = 0;
  int first_tick = 0;      // the tick of the recording's first frame
  int origin_tick = 0;     // the tick its race time counts from
  bool from_file = false;  // the ring holds a loaded file, not this race
  struct Place {
    int offset, size;
  };
  std::vector<Place> records;  // each dynamic object's record in a frame
};
Recorder g_rec;

// Divides by idx_cnt, which is 0 after PhysReplayFree, so callers need an allocated recorder. With
// idx_cnt 1000, tick 13815 belongs to frame 2302 and slot 302.
int SlotOf(int tick) { return (tick / REPLAY_TICKS_PER_FRAME) % g_rec.idx_cnt; }
int NextSlot(int s) { return (s + 1) % g_rec.idx_cnt; }
int PrevSlot(int s) { return (s + g_rec.idx_cnt - 1) % g_rec.idx_cnt; }

// Stops on a slot outside the index and on one without a frame: used as an offset, its -1 would
// address the byte before the ring.
void CheckFrame(int frame) {
  PHYS_ASSERT(frame >= 0, "physrepl", "frame >= 0");
  PHYS_ASSERT(frame < g_rec.idx_cnt, "physrepl", "frame < idx_cnt");
  PHYS_ASSERT(g_rec.frame_idx, "physrepl", "frame_idx");
  if (g_rec.frame_idx[frame] == -1) LogPanic("frame_idx[%d] == -1 (rw == %d)", frame, g_rec.rw);
}

uint8_t* Frame(int slot) {
  CheckFrame(slot);
  return g_rec.ring + g_rec.frame_idx[slot];
}

// Maps -range..range linearly onto 0..32768, clamping first so that the result fits 16 bits. With
// range 300, a speed of 0 becomes 16384 and 300 becomes 32768; one step is about 0.018.
uint16_t Pack(float v, float range) {
  v = std::clamp(v, -range, range);
  return (uint16_t)(int)((v + range) / (2 * range) * 32768.0f);
}
float Unpack(uint16_t u, float range) { return (float)u * (2 * range) / 32768.0f - range; }

// Fills 11 bytes: line position at 0, laps at 4, then three packed values at 5, 7 and 9. The odd
// offsets are why memcpy is used instead of typed stores. GetHeaders must keep the same offsets
// and ranges.
void PutHeader(uint8_t* f, const ReplayTelemetry& t) {
  memcpy(f, &t.line_position, 4);
  f[4] = t.laps;
  uint16_t s = Pack(t.speed, 300.0f), lat = Pack(t.lateral_g, 4.0f), lon = Pack(t.longitudinal_g, 4.0f);
  memcpy(f + 5, &s, 2);
  memcpy(f + 7, &lat, 2);
  memcpy(f + 9, &lon, 2);
}

// Speed and the two g values are blended between the frames. Line position and laps come from the
// earlier frame alone.
void GetHeaders(const uint8_t* a, const uint8_t* b, float frac, ReplayTelemetry* out) {
  memcpy(&out->line_position, a, 4);
  out->laps = a[4];
  auto lerp = [frac](const uint8_t* pa, const uint8_t* pb, float range) {
    uint16_t ua, ub;
    memcpy(&ua, pa, 2);
    memcpy(&ub, pb, 2);
    float va = Unpack(ua, range), vb = Unpack(ub, range);
    return va + (vb - va) * frac;
  };
  out->speed = lerp(a + 5, b + 5, 300.0f);
  out->lateral_g = lerp(a + 7, b + 7, 4.0f);
  out->longitudinal_g = lerp(a + 9, b + 9, 4.0f);
}

// Closes the frame at rw and picks the data offset for slot s. It needs the old rw to do so, so
// PhysReplayRecord stores the new slot only afterwards.
void BeginFrame(int s, int tick) {
  Recorder& r = g_rec;
  r.present = true;
  if (r.rw == -1) {
    PHYS_ASSERT(s == 0 || r.frame_idx[s] == -1, "physrepl", "new_replay_frame == 0");
    r.frame_idx[s] = 0;
    // A recording begun again by a restart starts at the frame of its tick,
    // its data at offset 0 in the middle of a pass of the slot index: at
    // the index's wrap the data goes on after it.
    r.first_tick = tick / REPLAY_TICKS_PER_FRAME * REPLAY_TICKS_PER_FRAME;
    r.origin_tick = r.first_tick;
    r.idx_wrap_count = tick / REPLAY_TICKS_PER_FRAME / r.idx_cnt;
    if (s != 0) r.data_wrap_mark = r.idx_wrap_count;
  } else {
    PHYS_ASSERT(r.event_offset <= MAX_REPLAY_PACKET_SIZE, "physrepl", "event_offset <= MAX_REPLAY_PACKET_SIZE");
    // The zero byte ends the event list: PhysReplayPlay stops at it as long as no handler is
    // installed for type 0.
    r.ring[r.frame_idx[r.rw] + r.event_offset] = 0;
    r.event_offset++;
    int end = r.frame_idx[r.rw] + r.event_offset;
    // The strict comparison keeps one byte beyond a full-size frame, because events may fill a
    // frame up to MAX_REPLAY_PACKET_SIZE and the closing zero then goes right after them.
    bool fits = end + MAX_REPLAY_PACKET_SIZE < REPLAY_RING_BYTES;
    bool index_wrap = s == 0;
    if (!index_wrap && fits) {
      r.frame_idx[s] = end;
    } else {
      r.wrapped = true;
      r.data_size = std::max(r.data_size, end);
      if (!fits) {
        r.data_wrap_mark = r.idx_wrap_count;
        r.frame_idx[s] = 0;
      } else {
        // At the index's wrap the data normally restarts too. If it already restarted during this
        // pass, it goes on after the last frame instead, since going back to 0 would overwrite the
        // frames just written there.
        r.frame_idx[s] = r.data_wrap_mark == r.idx_wrap_count ? end : 0;
      }
      if (index_wrap) r.idx_wrap_count++;
    }
  }
  // Events of the new frame go after its fixed part, whose bytes PhysReplayRecord fills next.
  r.event_offset = r.frame_size;
}

// A file's frame is one the game could have recorded: every object within
// the world's bounds and slower than anything moves, as a ghost's frames
// are. Null when it is, else what is wrong.
const char* RecordsFault(const uint8_t* frame) {
  for (const Recorder::Place& p : g_rec.records) {
    const uint8_t* rec = frame + REPLAY_HEADER_BYTES + p.offset;
    float v[3];
    // The position is three floats at bytes 6 to 17 and the velocity three at 18 to 29, so a
    // record is examined only as far as its size reaches. The negated comparisons also reject NaN.
    if (p.size > 17) {
      memcpy(v, rec + 6, sizeof v);
      for (float c : v)
        if (!(std::fabs(c) <= MAX_COORDINATE)) return "position";
    }
    if (p.size >= 30) {
      memcpy(v, rec + 18, sizeof v);
      for (float c : v)
        if (!(std::fabs(c) <= MAX_VELOCITY)) return "velocity";
    }
  }
  return nullptr;
}

// Playback's check of the position floats. Records of 17 bytes or less can't hold them and pass
// unchecked; NaN fails both comparisons and is caught as well.
void CheckPosition(const uint8_t* rec, int size, int tick, int slot) {
  if (size <= 17) return;
  for (int k = 0; k < 3; k++) {
    float v;
    memcpy(&v, rec + 6 + 4 * k, 4);
    if (!(v >= -MAX_COORDINATE && v <= MAX_COORDINATE))
      LogPanic("Very unlikely replay data: (%c == %f) (t == %d [frame: %d], rw == %d, frames == %d)", "xyz"[k], v, tick,
               slot, g_rec.rw, g_rec.frame_count);
  }
}

// Keeps the clock on a recorded frame. The inner max matters when frame_count is 0: last would
// then lie below start_tick, and std::clamp needs ordered bounds.
void ClampTick() {
  Recorder& r = g_rec;
  int last = r.start_tick + (r.frame_count - 1) * REPLAY_TICKS_PER_FRAME;
  PhysicsSetTickCount(std::clamp(PhysicsGetTickCount(), r.start_tick, std::max(last, r.start_tick)));
}

// How many of the newest frames, back from the one being written and at
// most `limit`, the ring still holds whole: the data starts again at offset
// 0 when it runs out of room, over the oldest frames.
int IntactSlots(int limit) {
  Recorder& r = g_rec;
  if (r.rw < 0 || limit <= 0) return 0;
  // First byte after the newest frame's data so far. Older data below this point has been
  // overwritten.
  int end = r.frame_idx[r.rw] + r.event_offset;
  int i = r.rw, n = 1;
  while (n < limit) {
    int p = PrevSlot(i);
    if (p == r.rw || r.frame_idx[p] == -1) break;
    // Walking back, offsets fall until the data's restart, where they jump up. With the newest
    // frame at 3000 and end at 3400, the walk goes 2000, 1000, 0, then to about 2 MB and down
    // again; a frame at 3500 still counts, one at 2500 ends the walk.
    bool older = r.frame_idx[i] >= end || r.frame_idx[p] > r.frame_idx[i];
    if (older && r.frame_idx[p] < end) break;
    i = p;
    n++;
  }
  return n;
}

}  // namespace

// ---- Physics task side ----------------------------------------------------------------

void PhysReplayReset() {
  Recorder& r = g_rec;
  // Handlers are dropped here, so they must be installed after a reset. Uninstalling one that a
  // reset has already cleared ends in the panic of PhysReplayUninstallEventHandler.
  for (auto& h : r.handlers) h = nullptr;
  r.data_wrap_mark = -1;
  r.idx_wrap_count = 0;
  r.data_size = 0;
  r.mode.store(false, std::memory_order_relaxed);
  r.frame_size = 0;
  r.start_tick = 0;
  r.rw = -1;
  r.wrapped = false;
  r.frame_count = 0;
  r.last_played = -1;
  r.first_tick = r.origin_tick = 0;
  r.from_file = false;
  // Together with the zeroed frame_size this lets PhysReplayAssignRecord lay out records from
  // offset 0 again. The ring and the slot index are left to PhysReplayAllocate.
  r.records.clear();
}

// Empties the recording for a new run over the same objects: the layout, the handlers and the
// buffers stay. In play mode it returns at once, which preserves the frames being played.
void PhysReplayRestart() {
  Recorder& r = g_rec;
  if (!r.ring || !r.frame_idx || PhysReplayPlayMode()) return;
  for (int i = 0; i < r.idx_cnt; i++) r.frame_idx[i] = -1;
  r.rw = -1;
  r.event_offset = r.frame_size;
  r.idx_wrap_count = 0;
  r.data_wrap_mark = -1;
  r.wrapped = false;
  r.data_size = 0;
  r.start_tick = r.first_tick = 0;
  r.frame_count = 0;
  r.present = false;
}

// Gives the object the next free place in a frame. Offsets exclude the header, so readers and
// writers add REPLAY_HEADER_BYTES: records of 60 and 30 bytes get offsets 0 and 60. Every dynamic
// object must be assigned before PhysReplayAllocate, which derives the slot count from the total.
void PhysReplayAssignRecord(PhobRoot* p) {
  g_rec.records.push_back({g_rec.frame_size, p->ReplaySize()});
  PhobAccess::ReplayOffset(p) = g_rec.frame_size;
  g_rec.frame_size += p->ReplaySize();
  PHYS_ASSERT(g_rec.frame_size <= MAX_REPLAY_PACKET_SIZE, "physrepl",
              "base_replay_packet_size <= MAX_REPLAY_PACKET_SIZE");
}

void PhysReplayAllocate() {
  Recorder& r = g_rec;
  if (!r.ring) {
    // The spare room past the ring's end is zeroed and is never counted in REPLAY_RING_BYTES.
    r.ring = (uint8_t*)MemAlloc(REPLAY_RING_BYTES + MAX_REPLAY_PACKET_SIZE);
    memset(r.ring + REPLAY_RING_BYTES, 0, MAX_REPLAY_PACKET_SIZE);
  }
  // Adds the header to the running sum, so this must run once after each PhysReplayReset; a second
  // run would count the header twice.
  r.frame_size += REPLAY_HEADER_BYTES;
  r.event_offset = r.frame_size;
  // Counts slots as if frames had no events. Real frames are longer, so the data can run out of
  // room before the slot index wraps.
  r.idx_cnt = std::min(REPLAY_MAX_SLOTS, REPLAY_RING_BYTES / r.frame_size);
  MemFree(r.frame_idx);
  r.frame_idx = (int32_t*)MemAlloc(sizeof(int32_t) * (size_t)r.idx_cnt);
  for (int i = 0; i < r.idx_cnt; i++) r.frame_idx[i] = -1;
}

void PhysReplayFree() {
  Recorder& r = g_rec;
  MemFree(r.ring);
  MemFree(r.frame_idx);
  r.ring = nullptr;
  r.frame_idx = nullptr;
  // PhysReplayAtEnd and PhysReplayCopyCarFrames test for this zero before they divide by it.
  r.idx_cnt = 0;
  r.present = false;
}

// Called once per tick after the objects have stepped. Object records are written only when the
// tick enters a new slot, but the header is rewritten on every call: for ticks 12 to 17 the
// objects are those of tick 12 and the telemetry ends as that of tick 17.
void PhysReplayRecord(PhobRoot* const* phobs, int n) {
  Recorder& r = g_rec;
  if (!r.ring) return;
  int tick = PhysicsGetTickCount();
  int slot = SlotOf(tick);
  if (slot != r.rw) {
    BeginFrame(slot, tick);
    uint8_t* f = r.ring + r.frame_idx[slot];
    for (int i = 0; i < n; i++)
      if (phobs[i] && phobs[i]->AsDyno())
        phobs[i]->WriteReplay(f + REPLAY_HEADER_BYTES + PhobAccess::ReplayOffset(phobs[i]));
  }
  PutHeader(r.ring + r.frame_idx[slot], *PhysTaskGetTelemetry());
  r.rw = slot;
}

// Stores a type byte and the payload at the end of the newest frame. The sink sees the event
// first, even when no race is recorded or the frame has no room. Events raised before a tick's
// PhysReplayRecord belong to the frame still at rw.
void PhysReplayAddEvent(int type, const void* data, int len) {
  Recorder& r = g_rec;
  if (r.sink) r.sink(type, data, len);
  if (!r.ring || r.rw < 0) return;  // no race is being recorded
  PHYS_ASSERT(!PhysReplayPlayMode(), "physrepl", "!PhysReplayPlayMode()");
  if (len + r.event_offset + 1 > MAX_REPLAY_PACKET_SIZE) {
    uint32_t now = TimerGetMs();
    // At most one report every 3 seconds. Zero means none so far, so a clock reading of 0 is
    // stored as 1. The unsigned difference stays right when the timer wraps.
    if (r.last_drop_report == 0 || now - r.last_drop_report >= 3000) {
      LogReport("Too many events, dropping.");
      r.last_drop_report = now ? now : 1;
    }
    return;
  }
  uint8_t* f = Frame(r.rw);
  f[r.event_offset] = (uint8_t)type;
  memcpy(f + r.event_offset + 1, data, (size_t)len);
  r.event_offset += len + 1;
}

void PhysReplayClose() {
  Recorder& r = g_rec;
  if (!r.ring || r.rw < 0) return;
  r.ring[r.frame_idx[r.rw] + r.event_offset] = 0;
  r.event_offset++;
  int end = r.frame_idx[r.rw] + r.event_offset;
  // Without a wrap the slots run on from the first frame: a recording from slot 5 to slot 104 has
  // 100 frames.
  if (!r.wrapped) {
    r.start_tick = r.first_tick;
    r.frame_count = r.rw - SlotOf(r.first_tick) + 1;
    r.data_size = end;
    return;
  }
  r.data_size = std::max(r.data_size, end);
  int i = PrevSlot(r.rw), count = 1;
  for (;;) {
    int p = PrevSlot(i);
    if (p == r.rw || r.frame_idx[p] == -1) break;  // every slot walked
    // Once past the newest data's restart at offset 0 the frames are older
    // data, intact only above its end.
    bool older = r.frame_idx[i] >= end || r.frame_idx[p] > r.frame_idx[i];
    if (older && r.frame_idx[p] < end) break;
    // Stepping back from slot 0 to the last slot enters the previous pass. The count must follow,
    // as the start tick is built from it: slot 300 in pass 2 with 1000 slots is frame 2300, tick
    // 13800.
    if (i < p) r.idx_wrap_count--;
    i = p;
    count++;
  }
  PHYS_ASSERT(r.idx_wrap_count >= 0, "physrepl", "idx_wrap_count >= 0");
  r.frame_count = count;
  r.start_tick = (i + r.idx_wrap_count * r.idx_cnt) * REPLAY_TICKS_PER_FRAME;
}

// Shows whatever frame the tick count names, so seeking only has to move the clock. Objects and
// telemetry are blended between two frames: tick 15 is halfway between frames 2 and 3.
void PhysReplayPlay(PhobRoot* const* phobs, int n) {
  Recorder& r = g_rec;
  if (!r.present) return;
  int tick = PhysicsGetTickCount();
  int slot = SlotOf(tick);
  // The newest frame has no successor, so it is blended with itself.
  int next = slot == r.rw ? slot : NextSlot(slot);
  float frac = (float)(tick % REPLAY_TICKS_PER_FRAME) * 0.16666667f;
  const uint8_t* a = Frame(slot);
  const uint8_t* b = Frame(next);
  for (int i = 0; i < n; i++) {
    PhobRoot* p = phobs[i];
    if (!p || !p->AsDyno()) continue;
    const uint8_t* ra = a + REPLAY_HEADER_BYTES + PhobAccess::ReplayOffset(p);
    const uint8_t* rb = b + REPLAY_HEADER_BYTES + PhobAccess::ReplayOffset(p);
    CheckPosition(ra, p->ReplaySize(), tick, slot);
    CheckPosition(rb, p->ReplaySize(), tick, slot);
    p->ReadReplay(ra, rb, frac);
  }
  GetHeaders(a, b, frac, PhysTaskGetTelemetry());
  // Events run once, on entering a slot. After a jump only those of the slot reached are run, not
  // those of the slots passed over.
  if (slot != r.last_played) {
    // A frame's events end within its room; the ring has that much spare
    // past its end, so a handler never reads outside it. A loaded file may
    // hold more events than any recording; the walk then stops.
    const uint8_t* e = a + r.frame_size;
    const uint8_t* limit = std::min<const uint8_t*>(a + MAX_REPLAY_PACKET_SIZE, r.ring + REPLAY_RING_BYTES);
    int sanity = 0;
    while (e < limit && *e < REPLAY_EVENT_TYPES && r.handlers[*e]) {
      if (sanity++ >= MAX_SANITY_COUNTER) {
        LogReport("Replay frame %d: too many events", slot);
        break;
      }
      // A handler returns its payload's length, and the walk relies on it to find the next type
      // byte; a wrong length would make it read payload as events.
      int len = r.handlers[*e](e + 1);
      e += 1 + len;
    }
  }
  r.last_played = slot;
  // Playback pauses itself on the last frame, which keeps PhysTaskUpdate from adding more ticks.
  if (slot == r.rw) PhysicsSetPausedFlag(true);
}

// One handler per type: a second install for the same type is an assertion failure until the first
// is uninstalled.
void PhysReplayInstallEventHandler(int type, ReplayEventHandler handler) {
  PHYS_ASSERT(handler, "physrepl", "handler");
  PHYS_ASSERT(type < REPLAY_EVENT_TYPES && type >= 0, "physrepl", "e < REV_MAX && e >= 0");
  PHYS_ASSERT(!g_rec.handlers[type], "physrepl", "!event_handlers[e]");
  g_rec.handlers[type] = handler;
}

// Finds the handler by its address, frees the first type that uses it and returns that type.
int PhysReplayUninstallEventHandler(ReplayEventHandler handler) {
  PHYS_ASSERT(handler, "physrepl", "handler");
  for (int i = 0; i < REPLAY_EVENT_TYPES; i++)
    if (g_rec.handlers[i] == handler) {
      g_rec.handlers[i] = nullptr;
      return i;
    }
  LogPanic("PhysReplayUninstallEventHandler: couldn't find handler 0x%lx!", (unsigned long)(uintptr_t)handler);
}

ReplayEventHandler PhysReplayGetHandler(int type) {
  return (type >= 0 && type < REPLAY_EVENT_TYPES) ? g_rec.handlers[type] : nullptr;
}

int PhysReplayDirection() { return g_rec.direction.load(std::memory_order_relaxed); }

// Copies a car's 60-byte records into buffer, oldest first. On entry count is the buffer's
// capacity in frames, on return the number copied. The result is the ticks missing at the
// beginning: 11 frames wanted and 8 copied give 18.
int PhysReplayCopyCarFrames(int car, int from, int span, unsigned char* buffer, int* count) {
  Recorder& r = g_rec;
  PhobRoot* c = FindCar(car);
  int newest_tick_frame = PhysicsGetTickCount() / REPLAY_TICKS_PER_FRAME;
  int first = from / REPLAY_TICKS_PER_FRAME;
  if (!c || r.idx_cnt == 0 || r.rw < 0 || span <= 0 || *count <= 0 || first > newest_tick_frame) {
    *count = 0;
    return std::max(span, 0);
  }
  // Frames are counted from tick 0; the newest is the one being written.
  // Only the newest frames that the ring still holds whole are copied, and
  // the ticks of the span's beginning that they miss are returned.
  int newest = newest_tick_frame - ((newest_tick_frame - r.rw) % r.idx_cnt + r.idx_cnt) % r.idx_cnt;
  int wanted = std::min(newest - first + 1, span / REPLAY_TICKS_PER_FRAME + 1);
  int n = std::min({wanted, IntactSlots(wanted), *count, newest + 1});
  first = newest - n + 1;
  for (int i = 0; i < n; i++) {
    const uint8_t* f = Frame((first + i) % r.idx_cnt);
    memcpy(buffer + 60 * i, f + REPLAY_HEADER_BYTES + PhobAccess::ReplayOffset(c), 60);
  }
  *count = n;
  return std::min((wanted - n) * REPLAY_TICKS_PER_FRAME, span);
}

// Takes t in ticks from the first frame of a buffer such as PhysReplayCopyCarFrames fills. The
// last frame serves only as the far end of the blend: with 11 frames, t up to 59 has an effect and
// larger values leave the car as it is.
void PhysReplaySetCarFromFrames(int car, const unsigned char* frames, int t, int count) {
  PhobRoot* c = FindCar(car);
  if (!c || t < 0) return;
  int f = t / REPLAY_TICKS_PER_FRAME, next = f + 1;
  float frac = (float)(t % REPLAY_TICKS_PER_FRAME) / 6.0f;
  if (next < count) c->ReadReplay(frames + 60 * f, frames + 60 * next, frac);
}

bool PhysReplayPlayMode() { return g_rec.mode.load(std::memory_order_relaxed); }

// ---- Game side ----------------------------------------------------------------------------

void PhysReplayBegin() {
  g_rec.mode.store(true, std::memory_order_relaxed);
  g_rec.direction.store(REPLAY_PLAY, std::memory_order_relaxed);
  if (g_rec.present) PhysReplayRewind();
}

// Only pauses; play mode stays on until PhysReplaySetPlayMode or PhysReplayReset turns it off.
void PhysReplayEnd() { PhysicsPause(); }

void PhysReplayRewind() {
  PHYS_ASSERT(g_rec.present, "physrepl", "replay_present");
  g_rec.direction.store(REPLAY_JUMP_BACK, std::memory_order_relaxed);
  PhysicsSetTickCount(g_rec.start_tick);
}

void PhysReplayGoToEnd() {
  PHYS_ASSERT(g_rec.present, "physrepl", "replay_present");
  g_rec.direction.store(REPLAY_JUMP_FORWARD, std::memory_order_relaxed);
  PhysicsSetTickCount(g_rec.start_tick + (g_rec.frame_count - 1) * REPLAY_TICKS_PER_FRAME);
}

// Moves relative to the current tick, then pulls the result back into the recording. A seek of 0
// counts as a jump back.
void PhysReplaySeek(float seconds) {
  PHYS_ASSERT(g_rec.present, "physrepl", "replay_present");
  g_rec.direction.store(seconds > 0 ? REPLAY_JUMP_FORWARD : REPLAY_JUMP_BACK, std::memory_order_relaxed);
  PhysicsSetTickCount(PhysicsGetTickCount() + (int)(seconds * TICKS_PER_SECOND));
  ClampTick();
}

void PhysReplayPause() {
  PhysicsPause();
  SoundPause();
}

void PhysReplayResume() {
  // Jumps leave the direction at their own value, so it has to be set back to normal play here.
  g_rec.direction.store(REPLAY_PLAY, std::memory_order_relaxed);
  PhysicsResume();
  SoundResume();
}

bool PhysReplayIsPaused() { return PhysicsIsPaused(); }

bool PhysReplayAtEnd() {
  if (g_rec.idx_cnt == 0) return true;
  return SlotOf(PhysicsGetTickCount()) == g_rec.rw;
}

bool PhysReplayGetTelemetry(ReplayTelemetry* out, float seconds) {
  Recorder& r = g_rec;
  PHYS_ASSERT(PhysReplayPlayMode(), "physrepl", "replay_mode");
  int t = (int)(seconds * TICKS_PER_SECOND + 0.5f);
  // Stops two frames short of the count so that the blend's second frame is a recorded one: with
  // 10 frames from tick 0, t must be below 48.
  if (t < r.start_tick || t >= r.start_tick + (r.frame_count - 2) * REPLAY_TICKS_PER_FRAME) return false;
  int slot = SlotOf(t);
  GetHeaders(Frame(slot), Frame(NextSlot(slot)), (float)(t % REPLAY_TICKS_PER_FRAME) / 6.0f, out);
  return true;
}

// Image layout: seven 32-bit header values, the whole slot index, then the first data_size bytes
// of the ring. PhysReplayLoad reads in this order, and PhysReplayCheckFile addresses the header by
// position.
void PhysReplayAppendImage(std::vector<uint8_t>* out) {
  Recorder& r = g_rec;
  PHYS_ASSERT(r.present, "physrepl", "replay_present");
  int32_t head[7] = {(int32_t)REPLAY_COOKIE, REPLAY_VERSION, r.start_tick, r.frame_count,
                     r.frame_size,           r.idx_cnt,      r.data_size};
  auto put = [out](const void* p, size_t n) {
    const uint8_t* b = (const uint8_t*)p;
    out->insert(out->end(), b, b + n);
  };
  put(head, sizeof head);
  put(r.frame_idx, (size_t)4 * r.idx_cnt);
  put(r.ring, (size_t)r.data_size);
}

bool PhysReplaySave(file_id f) {
  std::vector<uint8_t> img;
  PhysReplayAppendImage(&img);
  return FileWrite(f, img.data(), (unsigned)img.size());
}

// Run twice by PhysReplayLoad: with idx null it vets the header before its sizes are used for
// reading, then again with the index read. The slot count and frame size must equal the current
// session's, so a file fits only a matching object layout.
bool PhysReplayCheckFile(const int32_t head[7], const int32_t* idx, int idx_cnt, int frame_size, std::string* why) {
  auto fail = [why](const char* text) {
    if (why) *why = text;
    return false;
  };
  if ((uint32_t)head[0] != REPLAY_COOKIE) return fail("Bad replay cookie");
  if (head[1] != REPLAY_VERSION) {
    char text[64];
    snprintf(text, sizeof text, "Bad file version %x, expecting %x", (unsigned)head[1], (unsigned)REPLAY_VERSION);
    return fail(text);
  }
  if (idx_cnt <= 0 || head[5] != idx_cnt) return fail("Bad replay version (idx calculation method changed)");
  if (head[6] < 0 || head[6] > REPLAY_RING_BYTES) return fail("Bad replay version (datasize changed)");
  int start = head[2], frames = head[3];
  char bad_frames[48];
  snprintf(bad_frames, sizeof bad_frames, "Bad replay frames: %d", frames);
  if (frames <= 0 || frames > idx_cnt || start < 0 || start % REPLAY_TICKS_PER_FRAME) return fail(bad_frames);
  // The last frame's tick must not overflow.
  if ((int64_t)start + (int64_t)(frames - 1) * REPLAY_TICKS_PER_FRAME > INT32_MAX - REPLAY_TICKS_PER_FRAME)
    return fail(bad_frames);
  if (head[4] != frame_size) return fail("replay: base packet size mismatch");
  if (!idx) return true;
  // Every frame that playback will read lies inside the data read, and its
  // events inside the frame's room before the ring's end, as recorded.
  int first = (start / REPLAY_TICKS_PER_FRAME) % idx_cnt;
  for (int k = 0; k < frames; k++) {
    int32_t off = idx[(size_t)((first + k) % idx_cnt)];
    // The offset must leave a fixed part and one event byte within the data, and a full-size frame
    // plus its closing zero within the ring.
    if (off < 0 || off > head[6] - frame_size - 1 || off > REPLAY_RING_BYTES - MAX_REPLAY_PACKET_SIZE - 1)
      return fail(bad_frames);
  }
  return true;
}

bool PhysReplayLoad(file_id f) {
  Recorder& r = g_rec;
  PhysicsSetPausedFlag(true);
  r.direction.store(REPLAY_PLAY, std::memory_order_relaxed);
  int32_t h[7];
  if (!FileReadUser(f, h, sizeof h)) {
    LogReport("Can't read header");
    return false;
  }
  std::string why;
  if (!PhysReplayCheckFile(h, nullptr, r.idx_cnt, r.frame_size, &why)) {
    LogReport("%s", why.c_str());
    return false;
  }
  // The index goes to a temporary and reaches frame_idx only after every frame has passed both
  // checks.
  std::vector<int32_t> idx((size_t)r.idx_cnt);
  if (!FileReadUser(f, idx.data(), (unsigned)(4 * r.idx_cnt)) ||
      (h[6] > 0 && !FileReadUser(f, r.ring, (unsigned)h[6]))) {
    LogReport("Can't read replay buffer");
    return false;
  }
  if (!PhysReplayCheckFile(h, idx.data(), r.idx_cnt, r.frame_size, &why)) {
    LogReport("%s", why.c_str());
    return false;
  }
  int start = h[2], frames = h[3];
  int first = SlotOf(start);
  for (int k = 0; k < frames; k++)
    if (const char* what = RecordsFault(r.ring + idx[(size_t)((first + k) % r.idx_cnt)])) {
      LogReport("Bad replay frame %d of %d: %s", k, frames, what);
      return false;
    }
  memcpy(r.frame_idx, idx.data(), 4 * idx.size());
  r.start_tick = start;
  r.frame_count = frames;
  r.data_size = h[6];
  // A recording that never wrapped starts at the frame it began at: its
  // slots run on from the first without passing the last, and its data
  // left room for a frame.
  bool whole = first + frames <= r.idx_cnt && r.data_size + MAX_REPLAY_PACKET_SIZE < REPLAY_RING_BYTES;
  r.origin_tick = whole ? start : 0;
  r.rw = (first + frames - 1) % r.idx_cnt;
  r.present = true;
  r.from_file = true;
  // Forces the first frame's events to run even when its slot is the one played last.
  r.last_played = -1;
  PhysReplayRewind();
  return true;
}

bool PhysReplayPresent() { return g_rec.present; }
bool PhysReplayFromFile() { return g_rec.from_file; }
// Time is measured from origin_tick, so a recording begun at tick 600 reads 0 there.
float PhysReplayRaceTime(int tick) { return (float)(tick - g_rec.origin_tick) * PHYS_TICK_S; }

ReplayInfo PhysReplayGetInfo() {
  const Recorder& r = g_rec;
  int rw_offset = r.rw >= 0 && r.frame_idx ? r.frame_idx[r.rw] : -1;
  return ReplayInfo{r.start_tick, r.frame_count, r.frame_size, r.idx_cnt, r.data_size, r.rw, rw_offset, r.wrapped};
}

void PhysReplaySetEventSink(ReplayEventSink sink) { g_rec.sink = sink; }
void PhysReplaySetPlayMode(bool on) { g_rec.mode.store(on, std::memory_order_relaxed); }
