// The joystick: the first attached SDL joystick (wheels included, no
// controller mapping needed), read as six axes, 32 buttons and a hat, with
// constant-force feedback on x and y where the device has it.
#pragma once

#include <cstdint>

struct JoyState {
  float axis[6];  // X, Y, Z, Rz, Rx, Ry in -1..1
  uint8_t button[32];
  int pov;  // 0 centred, 1 up, 2 right, 3 down, 4 left
};

void JoyBegin();
void JoyEnd();
bool JoyIsPresent();
bool JoyHasForce();
bool JoyPoll(JoyState* s);
void JoyEnableForce(bool on);
void JoySetForce(float x, float y, float z);

// From the message pump: a device arrived (SDL device index) or went away
// (SDL instance id).
void JoyDeviceAdded(int device_index);
void JoyDeviceRemoved(int instance_id);

// The pov value of a hat direction in hundredths of a degree (0xFFFF: centred).
int JoyPovFromHundredths(unsigned hundredths);
