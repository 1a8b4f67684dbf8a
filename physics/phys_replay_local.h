// The replay recorder's record, its task side and its checks, inside the physics.
#pragma once

#include "physics/phys_replay.h"

constexpr int REPLAY_EVENT_TYPES = 8;  // REV_MAX
constexpr int REPLAY_RING_BYTES = 0x200000;
constexpr int REPLAY_MAX_SLOTS = 18750;
constexpr int REPLAY_HEADER_BYTES = 11;
constexpr int MAX_REPLAY_PACKET_SIZE = 2048;
constexpr int REPLAY_TICKS_PER_FRAME = 6;
constexpr uint32_t REPLAY_COOKIE = 0x5245504C;
constexpr int32_t REPLAY_VERSION = 6;
constexpr int REPLAY_FILE_HEADER_BYTES = 28;

enum ReplayEventType : int {
  REV_CRASH = 1,
  REV_SPLASH = 3,
  REV_AI = 4,
  REV_DENT = 5,
  REV_CAR_PLACED = 7,
};

// Play directions handed to event handlers (PhysReplayDirection while they run).
enum : int { REPLAY_PLAY = 0, REPLAY_JUMP_FORWARD = 1, REPLAY_JUMP_BACK = 2 };

void PhysReplayReset();
void PhysReplayAssignRecord(PhobRoot* dyno);
void PhysReplayAllocate();
void PhysReplayFree();
void PhysReplayRecord(PhobRoot* const* phobs, int n);
void PhysReplayPlay(PhobRoot* const* phobs, int n);
void PhysReplayClose();
// The recording starts again (a restart of the race): the frames so far go.
void PhysReplayRestart();
void PhysReplayAddEvent(int type, const void* data, int size);
ReplayEventHandler PhysReplayGetHandler(int type);
int PhysReplayDirection();
// Nothing in the game calls this; kept with the rest of the interface.
// Sets a car from a linear array of its frames at tick offset t.
void PhysReplaySetCarFromFrames(int car, const unsigned char* frames, int t, int count);
bool PhysReplaySave(file_id f);
// The checks a loaded recording passes: its 7-word header and, when idx is
// not null, its frame index of idx_cnt words, against the slot count and
// frame size of the race's object set. False with the reason.
bool PhysReplayCheckFile(const int32_t head[7], const int32_t* idx, int idx_cnt, int frame_size, std::string* why);
// The recording was loaded from a file (outside data), not made by this race.
bool PhysReplayFromFile();

// What the recorder holds, for the analysis, tests and tools.
struct ReplayInfo {
  int start_tick, frame_count, frame_size, slots, data_size, rw;
  int rw_offset;  // where frame rw begins in the ring (-1 before the first)
  bool wrapped;
};
ReplayInfo PhysReplayGetInfo();

// Tools and tests: every posted event also goes to this observer; play mode
// set directly (without a recording).
typedef void (*ReplayEventSink)(int type, const void* data, int size);
// test seam: lets tests watch the events the replay records; the game needs none
void PhysReplaySetEventSink(ReplayEventSink sink);
void PhysReplaySetPlayMode(bool on);
