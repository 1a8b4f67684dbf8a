// The driver input's functions, settings and state, inside the physics.
#pragma once

#include "physics/input.h"

enum {
  DRIVER_STEER_LEFT,
  DRIVER_STEER_RIGHT,
  DRIVER_THROTTLE,
  DRIVER_BRAKING,
  DRIVER_E_BRAKE,
  DRIVER_REVERSE,
  DRIVER_CLUTCH,
  DRIVER_UPSHIFT,
  DRIVER_DOWNSHIFT,
  DRIVER_HELP,
  DRIVER_AIRLIFT,
  DRIVER_HORN,
  DRIVER_LOOK_LEFT,
  DRIVER_LOOK_RIGHT,
  DRIVER_LOOK_BACK,
  DRIVER_BINDINGS
};

struct DriverSettings {
  float steer_sensitivity, throttle_sensitivity, brake_sensitivity;
  float steer_range, throttle_range, brake_range;
  float steer_speed, throttle_speed, brake_speed;
  bool nonlinear_steering, force_feedback;
};

// Clears the filtered state and sets the default settings (no options read).
void DriverReset();
// The body of DriverUpdate (kept apart so that a test may stand in for the frame step).
void DriverUpdateFiltered(float dt);
// The filtering of the frame step on the device state as it stands (no polling).
void DriverFilter(float dt);
float DriverGetEBrake();
int DriverGetGear();
void DriverSetGear(int g);
void DriverSetGearCount(int n);
bool DriverReverse();
bool DriverHelp();
bool DriverHorn();
bool DriverAirlift();
bool DriverLookBack();
float DriverGetLook();
float DriverGetShiftAxis();
void DriverSetForce(float x, float y, float z);
DriverSettings* DriverGetSettings();
ControlBinding* DriverGetBinding(int i);
// A scripted driver for headless runs: sets the filtered values directly
// (clutch as the pedal, 0 = up).
void DriverSetInputs(float steer, float throttle, float brake, float ebrake, float clutch_pedal);
