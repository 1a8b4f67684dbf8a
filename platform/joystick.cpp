/*
 * Wraps SDL joysticks in an opaque handle and turns their axes, buttons and first hat into one
 * fixed-size reading. Two flags record which subsystems started, so that quitting undoes just
 * those and counting devices without a start gives 0. Devices are addressed by index until opened
 * and by handle afterwards; close the handles before PlatJoyQuit, because SDL frees its joysticks
 * when the subsystem ends.
 */
#include "platform/joystick.h"

#include <SDL.h>

#include "platform/fpu.h"
#include "platform/sdl_haptic.h"

struct PlatJoy {
  SDL_Joystick* sdl;
};

namespace {

bool g_joystick = false;
bool g_haptic = false;

// Directions lie 45 degrees apart: right-down is 135 degrees, hence 13500. The centred hat and
// impossible mixes such as up with down get 0xFFFF.
unsigned HatHundredths(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP:
      return 0;
    case SDL_HAT_RIGHTUP:
      return 4500;
    case SDL_HAT_RIGHT:
      return 9000;
    case SDL_HAT_RIGHTDOWN:
      return 13500;
    case SDL_HAT_DOWN:
      return 18000;
    case SDL_HAT_LEFTDOWN:
      return 22500;
    case SDL_HAT_LEFT:
      return 27000;
    case SDL_HAT_LEFTUP:
      return 31500;
    default:
      return 0xFFFF;
  }
}

}  // namespace

bool PlatJoyInit() {
  // The pump stops the game while it is in the background anyway; without
  // this a window manager that reports no keyboard focus leaves the wheel dead.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  PlatFpuMaskScope untrapped;  // SDL's threads must not inherit our traps
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
  g_joystick = true;
  // Failing to start haptics is not an error: joysticks still work, and g_haptic stays false so
  // that PlatJoyQuit skips it.
  g_haptic = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
  return true;
}

void PlatJoyQuit() {
  if (g_haptic) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
  if (g_joystick) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  g_haptic = g_joystick = false;
}

int PlatJoyCount() { return g_joystick ? SDL_NumJoysticks() : 0; }

const char* PlatJoyName(int index) { return SDL_JoystickNameForIndex(index); }

int PlatJoyInstanceAt(int index) { return SDL_JoystickGetDeviceInstanceID(index); }

PlatJoy* PlatJoyOpen(int index) {
  SDL_Joystick* j = SDL_JoystickOpen(index);
  return j ? new PlatJoy{j} : nullptr;
}

void PlatJoyClose(PlatJoy* j) {
  if (!j) return;
  SDL_JoystickClose(j->sdl);
  delete j;
}

int PlatJoyInstance(const PlatJoy* j) { return j ? SDL_JoystickInstanceID(j->sdl) : -1; }

ForceDevice* PlatJoyForce(PlatJoy* j) { return j ? ForceOpen(j->sdl) : nullptr; }

bool PlatJoyRead(PlatJoy* j, PlatJoyReading* r) {
  if (!j) return false;
  // Refreshes SDL's cached state, which the attached check and the reads below use. When the
  // device is gone, *r is left as it was.
  SDL_JoystickUpdate();
  if (!SDL_JoystickGetAttached(j->sdl)) return false;
  int axes = SDL_JoystickNumAxes(j->sdl);
  // SDL's -32768..32767 is shifted to 0..65535, so a resting 0 becomes 32768, the same value a
  // missing axis gets.
  for (int i = 0; i < 6; ++i) r->axis[i] = i < axes ? SDL_JoystickGetAxis(j->sdl, i) + 32768 : 32768;
  int buttons = SDL_JoystickNumButtons(j->sdl);
  for (int i = 0; i < 32; ++i) r->button[i] = (i < buttons && SDL_JoystickGetButton(j->sdl, i)) ? 1 : 0;
  r->pov = SDL_JoystickNumHats(j->sdl) > 0 ? HatHundredths(SDL_JoystickGetHat(j->sdl, 0)) : 0xFFFF;
  return true;
}
