// Joysticks on SDL: the joystick and force-feedback subsystems, the attached
// devices, and reading one opened device.
#pragma once

#include <cstdint>

class ForceDevice;

// Starts the subsystems (floating-point traps masked for SDL's threads).
// False when joysticks are not available at all.
bool PlatJoyInit();
void PlatJoyQuit();
int PlatJoyCount();  // attached devices; -1 when they cannot be listed
const char* PlatJoyName(int index);
int PlatJoyInstanceAt(int index);  // the instance id of an attached device

struct PlatJoy;                   // an opened device
PlatJoy* PlatJoyOpen(int index);  // null when it cannot be opened
void PlatJoyClose(PlatJoy* j);
int PlatJoyInstance(const PlatJoy* j);
// Its force feedback (through ForceOpen), or null when it has none.
ForceDevice* PlatJoyForce(PlatJoy* j);

struct PlatJoyReading {
  int axis[6];         // 0..65535, 32768 in the middle; missing axes read 32768
  uint8_t button[32];  // 1 pressed; missing buttons read 0
  unsigned pov;        // hundredths of a degree clockwise from up, 0xFFFF centred
};
// Updates and reads the device; false when it is no longer attached.
bool PlatJoyRead(PlatJoy* j, PlatJoyReading* r);
