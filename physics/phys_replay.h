// The replay calls the physics makes. Until the recorder exists these are a
// stand-in: never in play mode, events go to an optional sink, handlers are
// kept in a table so that playback of recorded events can be driven by tests.
#pragma once

#include <cstdint>

constexpr int REPLAY_EVENT_TYPES = 8;
typedef int (*ReplayEventHandler)(const void* payload);  // returns the payload size

bool PhysReplayPlayMode();
void PhysReplayAddEvent(int type, const void* data, int size);
void PhysReplayInstallEventHandler(int type, ReplayEventHandler handler);
void PhysReplayUninstallEventHandler(ReplayEventHandler handler);

class PhobRoot;
// The recorder's part in the physics task's life.
void PhysReplayReset();
void PhysReplayAssignOffset(PhobRoot* dyno);
void PhysReplayAllocRing();
void PhysReplayFreeRing();
void PhysReplayRecordTick();
void PhysReplayPlaybackTick();
void PhysReplayClose();

// Stand-in controls.
typedef void (*ReplayEventSink)(int type, const void* data, int size);
void PhysReplaySetEventSink(ReplayEventSink sink);
void PhysReplaySetPlayMode(bool on);
ReplayEventHandler PhysReplayGetHandler(int type);
