// Force feedback of a joystick: up to two constant-force effects, slot 0 on
// the x axis and slot 1 on the y axis, each with a Cartesian direction.
#pragma once

#include <cstdint>

#include "useful/mem.h"

struct _SDL_Joystick;
typedef struct _SDL_Joystick SDL_Joystick;

class ForceDevice : public MemObject {
 public:
  virtual ~ForceDevice() = default;
  // Creates the constant force of a slot (magnitude 0, infinite length);
  // returns a ScanResult: SR_OK, SR_UNSUPPORTED when the device has no
  // constant force, another code on failure.
  virtual int CreateConstant(int slot) = 0;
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
void ForceSetOpener(ForceOpenFn fn);
