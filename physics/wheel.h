// One corner of a car as the cars of other folders see it.
#pragma once

// What a car's own driving code reads and sets of a wheel: the rest of the
// wheel (suspension, tyre, brakes, spin) is the physics' own.
struct WheelView {
  float steer_input = 0;
  int surface = 0;
  unsigned char contact = 0;
  unsigned char bent = 0;
  // Driven and spinning but not moving for WHEEL_STUCK_TICKS in a row, so a
  // car pulling away from standstill is not taken for stuck.
  unsigned char stuck = 0;
};
