// The differential.
#include "physics/differential.h"

// Gives each side half of ratio times x, plus a lock torque that slows the faster side and speeds
// up the slower.
void Differential::ApplyTorque(float x) {
  speed_a = a->GetSpeed();
  speed_b = b->GetSpeed();
  float L = (speed_b - speed_a) * lock;
  float h = ratio * x * 0.5f;
  a->ApplyTorque(L + h);
  b->ApplyTorque(h - L);
}
