// Force feedback of a joystick: up to two constant-force effects, slot 0 on
// the x axis and slot 1 on the y axis, each with a Cartesian direction.
#pragma once

#include <cstdint>

struct _SDL_Joystick;
typedef struct _SDL_Joystick SDL_Joystick;

// What creating an effect gave.
enum ForceResult { FORCE_OK, FORCE_UNSUPPORTED, FORCE_BAD_SLOT, FORCE_FAILED };

class ForceDevice {
 public:
  virtual ~ForceDevice() = default;
  // Creates the constant force of a slot (magnitude 0, infinite length):
  // FORCE_UNSUPPORTED when the device has no constant force.
  virtual ForceResult CreateConstant(int slot) = 0;
  virtual void Destroy(int slot) = 0;
  virtual bool Start(int slot) = 0;
  virtual bool Stop(int slot) = 0;
  // level: -32767..32767
  virtual bool SetLevel(int slot, int16_t level) = 0;
  virtual void SetAutocenter(bool on) = 0;
};

typedef ForceDevice* (*ForceOpenFn)(SDL_Joystick* joy);

// The force device of a joystick, or null when it has none.
ForceDevice* ForceOpen(SDL_Joystick* joy);
// Replaces how force devices are opened (null: through SDL again).
// test seam: force feedback opens SDL's haptic devices by default; tests stand in a fake device
void ForceSetOpener(ForceOpenFn fn);
