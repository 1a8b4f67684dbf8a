// Helpers the car's source files share.
#pragma once

#include "graphics/graphics_api.h"
#include "physics/car.h"
#include "physics/phys_vec.h"
#include "physics/phystask.h"
#include "physics/racedefs.h"

inline float Clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline Car* CarByNumber(int n) {
  if (n < 0 || n >= MAX_CARS) return nullptr;
  PhobRoot* o = FindCar(n);
  return o ? o->AsCar() : nullptr;
}

// The first of the n vertices nearest p among those closer than sqrt(beyond);
// 0 when none is.
inline int NearestVertex(const mrVertex* v, int n, const Point3D& p, float beyond) {
  int near = 0;
  for (int k = 0; k < n; k++) {
    float d = pv::len2(pv::sub(pv::mk(v[k].x, v[k].y, v[k].z), p));
    if (d < beyond) {
      beyond = d;
      near = k;
    }
  }
  return near;
}
