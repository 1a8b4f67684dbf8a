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

struct ReplayTelemetry {
  int32_t line_position;
  uint8_t laps;
  float speed;
  float lateral_g;
  float longitudinal_g;
};

// Builds a physics object from its creation record (the factory's entries).
typedef PhobRoot* (*PhobConstructor)(const PhobData* record, int message_offset);
// The maker registered for a tag whose class lives above the physics, or null.
PhobConstructor PhysRegisteredPhobMaker(uint32_t tag);

void PhysTaskReset();
PhobRoot* FindCar(int id);
float PhysTaskGetLag();
float PhysTaskMsToTime(int ms);
int PhysTaskTimeToMs(float t);
