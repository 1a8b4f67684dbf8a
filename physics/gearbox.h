// The gearbox: gear ratios, the automatic clutch's shift sequence, the
// automatic gear choice and the centre differential.
#pragma once

#include "physics/clutch.h"
#include "physics/differential.h"
#include "physics/engine.h"

class Gearbox : public Rotor {
 public:
  void Setup(PhobDyno* car, float inertia, float friction, int num_gears, const float* ratios, Engine* engine,
             Clutch* clutch);
  void SetDriven(DrivePart* p) { driven = p; }
  void Select(int gear);
  void SetThrottle(float t) { throttle_input = t; }
  void SetClutchInput(float c) { clutch_input = c; }
  // Once a tick before the clutch: engages gears, with or without the
  // automatic clutch, and hands the throttle on to the engine.
  void Update(bool auto_clutch);
  // The automatic gear choice; returns the selected gear.
  int PickGear();
  float GetSpeed() override;
  void ApplyTorque(float x) override;

  float ratio = 0;  ///< of the engaged gear; negative in reverse, 0 in neutral
  int gear_engaged = 0;
  int num_gears = 1;      ///< 1..7
  int gear_selected = 0;  ///< -1 reverse, 0 neutral, 1..num_gears
  float input_speed = 0;  ///< rpm at the gearbox input
  float ratios[7] = {};
  DrivePart* driven = nullptr;  ///< what the output drives
  Engine* engine = nullptr;
  Clutch* clutch = nullptr;
  unsigned char in_gear = 0;
  float clutch_input = 1, clutch_command = 1, throttle_input = 0;
  int shift_state = 4;  ///< 0 idle, 1 declutch, 2 shift, 3 rev match, 4 engage
  Differential centre_diff;
  // Output torque (N m) that holds the car's speed against its drag, set by
  // the car before PickGear.
  float hold_torque = 0;
};
