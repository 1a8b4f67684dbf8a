/*
 * Drives one SDL virtual joystick and pushes made-up key events into SDL's queue. Attaching
 * records the device index in g_vj; the axis, button and hat setters go through Handle, which
 * opens the device on first use, and they fail until an attach has succeeded. Key injection shares
 * none of this state and needs only SDL's event subsystem.
 */
#include "platform/virtual_input.h"

#include <SDL.h>

#include <cmath>

#include "platform/sdl_keymap.h"

namespace {

struct VirtualJoy {
  int index = -1;
  SDL_Joystick* handle = nullptr;  // opened to set its state
  bool subsystem = false;
} g_vj;

SDL_Joystick* Handle() {
  if (g_vj.index < 0) return nullptr;
  if (!g_vj.handle) g_vj.handle = SDL_JoystickOpen(g_vj.index);
  return g_vj.handle;
}

Uint8 HatOf(unsigned hundredths) {
  switch (hundredths) {
    case 0:
      return SDL_HAT_UP;
    case 4500:
      return SDL_HAT_RIGHTUP;
    case 9000:
      return SDL_HAT_RIGHT;
    case 13500:
      return SDL_HAT_RIGHTDOWN;
    case 18000:
      return SDL_HAT_DOWN;
    case 22500:
      return SDL_HAT_LEFTDOWN;
    case 27000:
      return SDL_HAT_LEFT;
    case 31500:
      return SDL_HAT_LEFTUP;
    default:
      return SDL_HAT_CENTERED;
  }
}

}  // namespace

int PlatVirtualJoyAttach(const char* name) {
  PlatVirtualJoyDetach();
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return -1;
  g_vj.subsystem = true;
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_WHEEL;
  d.naxes = 6;
  d.nbuttons = 32;
  d.nhats = 1;
  d.name = name;
  g_vj.index = SDL_JoystickAttachVirtualEx(&d);
  // The subsystem was already started, so a refused device has to give it back; detaching also
  // leaves the index at -1, which is then returned.
  if (g_vj.index < 0) PlatVirtualJoyDetach();
  return g_vj.index;
}

// Undoes an attach in reverse: close the handle, detach the device, then release the subsystem.
// Each step tests and resets its own field, so a partial attach or a second call is fine.
void PlatVirtualJoyDetach() {
  if (g_vj.handle) SDL_JoystickClose(g_vj.handle);
  g_vj.handle = nullptr;
  if (g_vj.index >= 0) SDL_JoystickDetachVirtual(g_vj.index);
  g_vj.index = -1;
  if (g_vj.subsystem) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  g_vj.subsystem = false;
}

bool PlatVirtualJoyAxis(int axis, float value) {
  SDL_Joystick* j = Handle();
  if (!j || axis < 0 || axis >= 6 || !std::isfinite(value)) return false;
  float v = value < -1.0f ? -1.0f : value > 1.0f ? 1.0f : value;
  // -1 gives -32768 and 0.5 gives 16384, but 1 gives 32768, one more than Sint16 holds, hence the
  // cap.
  long raw = std::lround(v * 32768.0f);
  if (raw > 32767) raw = 32767;
  return SDL_JoystickSetVirtualAxis(j, axis, static_cast<Sint16>(raw)) == 0;
}

bool PlatVirtualJoyButton(int button, bool down) {
  SDL_Joystick* j = Handle();
  if (!j || button < 0 || button >= 32) return false;
  return SDL_JoystickSetVirtualButton(j, button, down ? SDL_PRESSED : SDL_RELEASED) == 0;
}

bool PlatVirtualJoyPov(unsigned hundredths) {
  SDL_Joystick* j = Handle();
  // 0xFFFF is let through by name because 65535 is no multiple of 4500; 40500 is one, but lies
  // past the full circle and is refused.
  if (!j || (hundredths != 0xFFFF && (hundredths % 4500 != 0 || hundredths >= 36000))) return false;
  return SDL_JoystickSetVirtualHat(j, 0, HatOf(hundredths)) == 0;
}

bool PlatInjectKey(uint8_t scan, bool down) {
  SDL_Scancode sc = ScanToSdlScancode(scan);
  if (sc == SDL_SCANCODE_UNKNOWN || !SDL_WasInit(SDL_INIT_EVENTS)) return false;
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  SDL_Window* w = SDL_GetKeyboardFocus();
  e.key.windowID = w ? SDL_GetWindowID(w) : 0;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  return SDL_PushEvent(&e) == 1;
}
