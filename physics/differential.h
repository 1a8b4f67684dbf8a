// A differential: splits its torque between two driven parts by its ratio,
// with a lock torque against their speed difference.
#pragma once

#include "physics/rotor.h"

class Differential : public DrivePart {
 public:
  void Init(PhobDyno* c, float r, float l) {
    car = c;
    ratio = r;
    lock = l;
  }
  void Connect(DrivePart* pa, DrivePart* pb) {
    a = pa;
    b = pb;
  }
  float GetSpeed() override { return (a->GetSpeed() + b->GetSpeed()) * ratio * 0.5f; }
  void ApplyTorque(float x) override;

  DrivePart* a = nullptr;
  DrivePart* b = nullptr;
  float speed_a = 0, speed_b = 0;  ///< rpm of the last tick
  PhobDyno* car = nullptr;
  float lock = 0;  ///< N m per rpm of speed difference
  float ratio = 1;
};
