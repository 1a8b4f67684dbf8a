// The physics task: the physics objects of a race, stepped at the fixed tick
// inside the background task, and the packet published after every period.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "physics/racedefs.h"
#include "useful/geom.h"

struct MemStream;
struct PhobData;
class PhobRoot;
struct StaticObject;
class StaticObjectList;

constexpr int MAX_PHOBS = 512;

struct ReplayTelemetry {
  int32_t line_position;
  uint8_t laps;
  float speed;
  float lateral_g;
  float longitudinal_g;
};

// Builds a physics object from its creation record (the factory's entries).
typedef PhobRoot* (*PhobConstructor)(const PhobData* record, int message_offset);
struct PhobFactoryEntry {
  uint32_t tag;
  PhobConstructor make;  // null: the tag is known but its class is not built in
};
PhobRoot* PhobCreate(const PhobData* record, int message_offset);
// The maker registered for a tag whose class lives above the physics, or null.
PhobConstructor PhysRegisteredPhobMaker(uint32_t tag);
// Checks a creation record before it is built: its size against its class,
// and the values its class divides by or indexes with. False with a reason.
bool PhobValidateRecord(const unsigned char* rec, size_t n, std::string* err);
// Checks a whole object stream image (offset, record, ..., -1).
bool PhysValidateStream(const unsigned char* data, size_t n, std::string* err);

void PhysTaskBegin(MemStream* stream);
void PhysTaskEnd();
void PhysTaskReset();
void PhysTaskPostRace();
void PhysTaskUpdate();
void PhysTaskRegisterCar(PhobRoot* car, int id);
PhobRoot* FindCar(int id);
StaticObject* PhysTaskFindStatic(int id);
int PhysTaskMessageSize(uint32_t tag);
void PhysTaskPostEvent(int type, const void* payload, int len);
float PhysTaskGetLag();
float PhysTaskMsToTime(int ms);
int PhysTaskTimeToMs(float t);
ReplayTelemetry* PhysTaskGetTelemetry();

// The tick scheduler. Steps 6-8 alone, for a lag in seconds: the ticks due,
// and whether the lag flag and a resynchronisation follow.
int PhysTaskDueTicks(float lag, bool network, bool* lag_flag, bool* resync);
int PhysTaskSchedule();

// What the task holds, for the debug page and tests.
int PhysTaskNumPhobs();
PhobRoot* PhysTaskGetPhob(int i);
// The collision pass's switches: objects against objects, and against walls.
void PhysTaskSetToggles(bool collide, bool walls);
void PhysTaskGetToggles(bool* collide, bool* walls);
int PhysTaskEventLength();
// Drops the events posted since the last packet (a new race begins with none).
void PhysTaskClearEvents();

// One tick's collision pass and update pass (run by the period).
void PhysTaskCollide();
void PhysTaskStepObjects();

// The camera of the period: writes the place and returns the focus car.
int PhysTaskCamera(Place* out);
// Loads the TV camera table (none until the cameras exist).
void PhysTaskLoadTVCameras();
// Name of the static object list the task loads; tests may point it at
// another resource, or at none (an empty list).
void PhysTaskSetStaticListName(const char* name);
