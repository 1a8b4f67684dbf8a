// A rotating part of the drivetrain: a spinning mass with friction that
// reacts on the body.
#pragma once

#include "physics/drivepart.h"
#include "physics/phobdyno.h"

class Rotor : public DrivePart {
 public:
  void Init(PhobDyno* car, float inertia, float friction);
  // Sets the speed; returns the friction torque at it (negative).
  float SetSpeed(float rpm) {
    speed = rpm;
    return -friction * rpm;
  }
  float Friction(float rpm) const { return friction * rpm; }
  float GetSpeed() override { return speed; }
  // One tick under the torque; the body takes the reaction about its
  // forward axis.
  void ApplyTorque(float t) override;

  PhobDyno* car = nullptr;  ///< the body the rotor reacts on (none in tests)
  float inertia = 1;        ///< kg m^2
  float inv_inertia = 1;
  float speed = 0;     ///< rpm
  float friction = 0;  ///< N m per rpm
};
