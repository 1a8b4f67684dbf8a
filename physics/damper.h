// A damper's curve: the damping coefficient over the suspension speed, one
// line for bump and one for rebound.
#pragma once

struct ShockCurve {
  // Bump through a at 0.1016 m/s and b at 0.762 m/s; rebound through c and d.
  void Set(float a, float b, float c, float d);
  // N per m/s at suspension speed v (positive in bump), never below 0.
  float GetDamping(float v) const;

 private:
  float bump_slope = 0, bump_offset = 0, rebound_slope = 0, rebound_offset = 0;
};
