// The physics task's objects, scheduler and passes, inside the physics.
#pragma once

#include "physics/physics_api.h"
#include "physics/phystask.h"

struct StaticObject;
class StaticObjectList;

constexpr int MAX_PHOBS = 512;

struct PhobFactoryEntry {
  uint32_t tag;
  PhobConstructor make;  // null: the tag is known but its class is not built in
};
PhobRoot* PhobCreate(const PhobData* record, int message_offset);
// Checks a creation record before it is built: its size against its class,
// and the values its class divides by or indexes with. False with a reason.
bool PhobValidateRecord(const unsigned char* rec, size_t n, std::string* err);
// Checks a whole object stream image (offset, record, ..., -1).
bool PhysValidateStream(const unsigned char* data, size_t n, std::string* err);

void PhysTaskBegin(MemStream* stream);
void PhysTaskEnd();
void PhysTaskPostRace();
void PhysTaskUpdate();
void PhysTaskRegisterCar(PhobRoot* car, int id);
StaticObject* PhysTaskFindStatic(int id);
int PhysTaskMessageSize(uint32_t tag);
void PhysTaskPostEvent(int type, const void* payload, int len);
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
