// The clutch between the engine and the gearbox (or the aircraft's
// propeller): a stiff, smoothed coupling up to its capacity.
#pragma once

#include "physics/rotor.h"

class Clutch {
 public:
  void Init(PhobDyno* c, float cap) {
    car = c;
    capacity = cap;
    stiffness = cap * 0.0025f;
  }
  void Connect(DrivePart* in, DrivePart* out) {
    input = in;
    output = out;
  }
  void Set(float e);
  // Couples input and output for one tick.
  void Update();

  float engagement = 1;         ///< 0..1, 1 engaged
  DrivePart* input = nullptr;   ///< the engine
  DrivePart* output = nullptr;  ///< the gearbox or the propeller
  PhobDyno* car = nullptr;
  float capacity = 0;   ///< N m at full engagement
  float stiffness = 0;  ///< N m per rpm of slip
  float smoothed = 0;   ///< N m
};
