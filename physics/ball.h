// Horn balls: one heavy ball per car slot, fired forwards by the horn.
#pragma once

#include "physics/phobdyno.h"

constexpr int BALL_DATA_SIZE = 56;

class Ball : public PhobDyno {
 public:
  Ball(const PhobData* data, int message_offset);
  ~Ball() override;
  void Fire(const Place& place, const Point3D& velocity, float press_time);

  float last_fire = 0.0f;
};

Ball* BallGet(int slot);
void PhobMakeBallData(unsigned char* rec, float mass_lb, float inertia, const Point3D& start, float radius_in,
                      float spring_rate, float ratio, float friction, int32_t slot);
