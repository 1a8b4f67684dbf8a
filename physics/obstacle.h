// Track objects that move when hit: obstacles that sleep and wake, and
// wobbles that swing a static object about its origin.
#pragma once

#include "physics/phobdyno.h"

// Declares the hit-and-move track objects and the sizes of their creation records. Both classes
// remember a start place for Reset and add their own rest state to the rigid body step.
constexpr int OBSTACLE_DATA_SIZE = 56;
// 24 bytes of body head, then a 4-byte id and a 4-byte value.
constexpr int WOBBLE_DATA_SIZE = 32;
enum { OBSTACLE_BALL = 0, OBSTACLE_CUBE = 1, OBSTACLE_BOX = 2 };

class Obstacle : public PhobDyno {
 public:
  Obstacle(const PhobData* data, int message_offset);
  ~Obstacle() override {}
  void Reset() override;
  void Step() override;
  void ApplyForce(const Point3D& force, const Point3D& point, int cls) override;
  void Wake();

  Place start_place;
  // Time of the last Wake; Step lets the object sleep once more than one second has passed since.
  float wake_time = 0.0f;
  bool awake = false;
};

class Wobble : public PhobDyno {
 public:
  Wobble(const PhobData* data, int message_offset);
  ~Wobble() override {}
  void Reset() override;
  void Step() override;
  // A wobble takes no room in the replay, so reading and writing do nothing.
  int ReplaySize() override { return 0; }
  void ReadReplay(const unsigned char*, const unsigned char*, float) override {}
  void WriteReplay(unsigned char*) override {}
  void Impact(const Point3D&, const Point3D&, int) override {}

  Place start_place;
  float value = 0.0f;
  int32_t swing_ticks = 0;
};

void PhobMakeObstacleData(unsigned char* rec, float mass_lb, float inertia, const Point3D& pos, float heading_deg,
                          const Point3D& size, int32_t kind);
void PhobMakeWobbleData(unsigned char* rec, float mass_lb, float inertia, int32_t id, float value);
