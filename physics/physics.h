// Physics control: the game task's side of the physics.
#pragma once

#include <cstdint>

struct GameOptions;
struct PhobData;

enum PhysicsState {
  PHYSICS_IDLE = 0,
  PHYSICS_START_REQUESTED = 1,
  PHYSICS_BEGUN = 2,
  PHYSICS_RUNNING = 3,
  PHYSICS_RESET_REQUESTED = 4,
  PHYSICS_POSTRACE_REQUESTED = 5,
  PHYSICS_POSTRACE = 6,
  PHYSICS_STOP_REQUESTED = 7,
  PHYSICS_DONE = 8,
};

enum PhysicsSyncMode { PHYSICS_SYNC_FAST = 0, PHYSICS_SYNC_NORMAL = 1, PHYSICS_SYNC_SLOMO = 2 };

constexpr int PHYSICS_STREAM_SIZE = 0x3C800;
constexpr int PACKET_HEADER_SIZE = 984;
constexpr int PACKET_EVENT_OFFSET = 984;
constexpr int PACKET_EVENT_MAX = 1023;
constexpr int PACKET_OBJECT_OFFSET = 2012;
constexpr int PHYSICS_CAMERA_MAX = 12;

// The event block as the game receives it.
struct PhysicsEvents {
  int32_t length;
  unsigned char data[1024];
};

void PhysicsBegin(const GameOptions* options, int car_count = 0);
void PhysicsEnd();
void PhysicsPump();
void PhysicsStart();
void PhysicsStop();
void PhysicsPostRace();
void PhysicsReset();
void PhysicsRequestRaceEnd();
void PhysicsAddObject(const PhobData* record, int* offset);
float PhysicsGetTime();
float PhysicsGetAmbientTemperature();
// Nothing in the game calls this; kept with the rest of the interface.
void PhysicsSetAmbientTemperature(float t);
void PhysicsPause();
void PhysicsResume();
bool PhysicsIsPaused();
// The paused flag alone, from the physics task (replay playback stops itself).
void PhysicsSetPausedFlag(bool paused);
void PhysicsSetSyncMode(int mode);
int PhysicsGetSyncMode();
int PhysicsGetRealism();
bool PhysicsDamageOn();
const unsigned char* PhysicsGetPacket(unsigned char* header, PhysicsEvents* events);
void PhysicsReleasePacket();
// True when physics has published a packet not yet taken by PhysicsGetPacket
// (which waits for one otherwise).
bool PhysicsHasNewPacket();
void PhysicsUpdateInput();
// The frame step the last PhysicsUpdateInput handed to the player input.
float PhysicsGetInputStep();
void PhysicsSetCamera(int type);
int PhysicsGetCamera();
void PhysicsSetFocusCar(int car);
int PhysicsGetFocusCar();
int PhysicsGetCarCount();
const char* PhysicsFormatTime(float seconds, bool hundredths);

// The state value both tasks poll.
int PhysicsGetState();
// The physics clock in ticks; replay playback moves it.
int32_t PhysicsGetTickCount();
void PhysicsSetTickCount(int32_t ticks);
void PhysicsAddTick();
// Message bytes of all records added so far.
int PhysicsMessageTotal();

// The jitter histogram of the background period.
struct TimerStats {
  int calls;
  int measured;
  float last;
  int now;
  int outliers;
  int outlier_sum;
  int histogram[128];
};
const TimerStats* PhysicsGetTimerStats();
void PhysicsTimerTick(uint32_t now_ms);
void PhysicsTimerReset();
// The hook body (runs on "BGTask").
void PhysicsHook();
