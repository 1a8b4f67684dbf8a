// The speed-and-torque interface every rotating part of a drivetrain offers.
#pragma once

// Speeds in rpm, torques in N m.
class DrivePart {
 public:
  virtual ~DrivePart() {}
  virtual float GetSpeed() = 0;           // rpm
  virtual void ApplyTorque(float t) = 0;  // N m
};
