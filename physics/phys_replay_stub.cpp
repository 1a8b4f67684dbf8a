// Stand-in for the replay recorder's event interface.
#include <atomic>

#include "physics/phys_replay.h"

namespace {
std::atomic<bool> g_play{false};
ReplayEventSink g_sink = nullptr;
// Indexed by event type; a null entry means no handler is installed for that type.
ReplayEventHandler g_handlers[REPLAY_EVENT_TYPES] = {};
}  // namespace

bool PhysReplayPlayMode() { return g_play.load(std::memory_order_relaxed); }
void PhysReplaySetPlayMode(bool on) { g_play.store(on, std::memory_order_relaxed); }
void PhysReplaySetEventSink(ReplayEventSink sink) { g_sink = sink; }

// Passes the event straight to the observer and stores nothing itself; without an observer it is
// dropped.
void PhysReplayAddEvent(int type, const void* data, int size) {
  if (g_sink) g_sink(type, data, size);
}

// A later handler for the same type replaces the earlier one; types outside the table are ignored.
void PhysReplayInstallEventHandler(int type, ReplayEventHandler handler) {
  if (type >= 0 && type < REPLAY_EVENT_TYPES) g_handlers[type] = handler;
}

// Searches by handler, not by type, so one installed under types 1 and 5 leaves both slots.
void PhysReplayUninstallEventHandler(ReplayEventHandler handler) {
  for (auto& h : g_handlers)
    if (h == handler) h = nullptr;
}

ReplayEventHandler PhysReplayGetHandler(int type) {
  return (type >= 0 && type < REPLAY_EVENT_TYPES) ? g_handlers[type] : nullptr;
}

void PhysReplayReset() {}
void PhysReplayAssignOffset(PhobRoot*) {}
void PhysReplayAllocRing() {}
void PhysReplayFreeRing() {}
void PhysReplayRecordTick() {}
void PhysReplayPlaybackTick() {}
void PhysReplayClose() {}
