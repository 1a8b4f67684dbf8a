// The game's window on SDL: video and event subsystems, the window itself,
// its events as plain records, the cursor, the clipboard and a millisecond
// clock. The window module (useful/win) gives them their meaning.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Window;  // the handle the video stand-in draws into

// ---- Subsystems and the window ----
// Video and events, floating-point traps masked for SDL's threads; false
// when refused.
bool PlatWindowInit();
void PlatWindowQuit();
bool PlatEventsRunning();
// A shown window of w x h (full-screen desktop unless windowed; windowed is
// resizable), at least 320 x 240, cursor hidden, screen saver off, text
// input on, raised. Null when refused.
SDL_Window* PlatWindowCreate(const char* title, int w, int h, bool windowed);
void PlatWindowDestroy(SDL_Window* w);  // lets the cursor go and shows it
void PlatWindowSize(SDL_Window* w, int* width, int* height);
// The desktop size of the window's display (the first display without a
// window); false when unknown.
bool PlatDesktopSize(SDL_Window* w, int* width, int* height);
// Keeps the cursor inside x, y, width, height of the window; null lets it go.
void PlatWindowConfineMouse(SDL_Window* w, const int* rect);
void PlatCursorShow(bool show);
void PlatWindowRestoreAndRaise(SDL_Window* w);
// Full-screen desktop, or a resizable centred window of width x height.
void PlatWindowSetWindowed(SDL_Window* w, bool windowed, int width, int height);
// The logical size of a renderer on the window; false when it has none.
bool PlatWindowLogicalSize(SDL_Window* w, int* width, int* height);
void PlatWindowWarpMouse(SDL_Window* w, int x, int y);
bool PlatClipboardSetText(const char* text);
uint32_t PlatTicksMs();  // milliseconds since SDL began

// ---- Events ----
enum PlatWinEventType {
  PWE_NONE,
  PWE_QUIT,
  PWE_FOCUS_GAINED,
  PWE_FOCUS_LOST,
  PWE_RESIZED,
  PWE_CLOSE,
  PWE_KEY_DOWN,
  PWE_KEY_UP,
  PWE_TEXT,
  PWE_MOUSE_MOVE,
  PWE_MOUSE_DOWN,
  PWE_MOUSE_UP,
  PWE_JOY_ADDED,    // joy = device index
  PWE_JOY_REMOVED,  // joy = instance id
  PWE_USER,         // posted with PlatPostUserEvent
};

// Modifier keys held at a key event.
enum : uint16_t {
  PLAT_MOD_LSHIFT = 1 << 0,
  PLAT_MOD_RSHIFT = 1 << 1,
  PLAT_MOD_LCTRL = 1 << 2,
  PLAT_MOD_RCTRL = 1 << 3,
  PLAT_MOD_LALT = 1 << 4,
  PLAT_MOD_RALT = 1 << 5,
  PLAT_MOD_ALTGR = 1 << 6,  // the mode switch
  PLAT_MOD_CTRL = PLAT_MOD_LCTRL | PLAT_MOD_RCTRL,
  PLAT_MOD_ALT = PLAT_MOD_LALT | PLAT_MOD_RALT,
};

// Mouse buttons.
enum : int { PLAT_BUTTON_LEFT = 1, PLAT_BUTTON_RIGHT = 2, PLAT_BUTTON_MIDDLE = 4 };

constexpr size_t PLAT_TEXT_MAX = 32;

struct PlatWinEvent {
  PlatWinEventType type = PWE_NONE;
  // Keys: the game's scan code and virtual-key code (0 when the key has none).
  uint8_t scan = 0;
  uint8_t vk = 0;
  bool repeat = false;
  uint16_t mod = 0;
  char text[PLAT_TEXT_MAX] = {};  // PWE_TEXT: UTF-8, NUL-terminated
  // Mouse: window position; buttons held (move) or the button (down, up).
  int x = 0, y = 0;
  int buttons = 0;
  int joy = 0;
  // PWE_USER.
  uint32_t code = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
};

bool PlatPollEvent(PlatWinEvent* e);                  // false when none waits
bool PlatWaitEvent(PlatWinEvent* e, int timeout_ms);  // false when none came
// From any thread; false when the queue refused it or events are not running.
bool PlatPostUserEvent(uint32_t code, uintptr_t wparam, intptr_t lparam);
