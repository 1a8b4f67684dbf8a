// What the physics' own files share beyond their modules' headers: the
// physics control's state, packet layout, clock and timer; the check
// point's creation record, the gearbox's ratio count, the surface table and
// the car manager's count and status texts.
#pragma once

#include "physics/carmgr.h"
#include "physics/checkpt.h"
#include "physics/gearbox.h"
#include "physics/physics.h"
#include "physics/surface.h"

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

constexpr int PHYSICS_STREAM_SIZE = 0x3C800;
constexpr int PACKET_EVENT_OFFSET = 984;
constexpr int PACKET_EVENT_MAX = 1023;
constexpr int PACKET_OBJECT_OFFSET = 2012;
constexpr int PHYSICS_CAMERA_MAX = 12;

float PhysicsGetAmbientTemperature();
// Nothing in the game calls this; kept with the rest of the interface.
void PhysicsSetAmbientTemperature(float t);
// The paused flag alone, from the physics task (replay playback stops itself).
void PhysicsSetPausedFlag(bool paused);
bool PhysicsDamageOn();
// The frame step the last PhysicsUpdateInput handed to the player input.
float PhysicsGetInputStep();
int PhysicsGetCamera();
int PhysicsGetFocusCar();
// The state value both tasks poll.
int PhysicsGetState();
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

// ---------------------------------------------------------------- check points

constexpr int CHECKPOINT_DATA_SIZE = 32;

void PhobMakeCheckPointData(unsigned char* rec, const Point3D& a, const Point3D& b);

// ---------------------------------------------------------------- gearbox

// Count of the leading ratios above 0.01, at most 7.
int GearCount(const float* ratios);

// ---------------------------------------------------------------- car manager

int CarMgrCount();  // the body of CarMgrGetCount
// The physics car's status text: written whole, read whole (never torn).
void CarMgrSetStatusText(int n, const char* text);
void CarMgrGetStatusText(int n, char* out, int len);
