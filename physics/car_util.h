// Helpers the car's source files share.
#pragma once

#include "physics/car.h"
#include "physics/phystask.h"
#include "physics/racedefs.h"

inline float Clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline Car* CarByNumber(int n) {
  if (n < 0 || n >= MAX_CARS) return nullptr;
  PhobRoot* o = FindCar(n);
  return o ? o->AsCar() : nullptr;
}
