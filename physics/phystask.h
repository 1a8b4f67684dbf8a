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

void PhysTaskReset();
PhobRoot* FindCar(int id);
float PhysTaskGetLag();
float PhysTaskMsToTime(int ms);
int PhysTaskTimeToMs(float t);
